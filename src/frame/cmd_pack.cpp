// PACK [directory ...]: packs the KOVYUF.DIR of each directory in turn, or of
// the current directory when none is given.
#include <string>
#include <vector>

#include "frame/command_line.h"
#include "ui/operation_status.h"
#include "subsystem/pack.h"
#include "ui/output_record.h"

namespace kov {

namespace {

// The pack of one directory; 1 when it failed, else 0. A command asks
// nothing: a missing KOVYUF.DIR fails the pack.
int pack_one(const std::string& name) {
    pack_request request{{}, output, {}};
    if (!take_preset(request.directory, name)) { return 1; }
    terminate_directory(request.directory);
    return pack_directory(request) != operation_end::done ? 1 : 0;
}

}  // namespace

int command_pack(command_args arguments) {
    const std::vector<std::string> names = plain_names(arguments);
    batch_wait(arguments);
    if (names.size() <= 1) { return pack_one(names.empty() ? std::string(".") : names[0]); }
    int failed = 0;
    name_rounds rounds;
    for (std::size_t i = 0; i < names.size(); ++i) {
        show_name_heading(i, names[i]);
        failed |= pack_one(names[i]);
        failed |= rounds.next();
    }
    return failed;
}

}  // namespace kov
