// PACK [directory]: packs the KOVYUF.DIR of the directory, or of the current
// directory when none is given.
#include <string>
#include <vector>

#include "frame/command_line.h"
#include "ui/operation_status.h"
#include "ui/process_state.h"
#include "subsystem/pack.h"
#include "ui/output_record.h"

namespace kov {

void command_pack(command_args arguments) {
    const std::vector<std::string> names = plain_names(arguments);
    refuse_extra_names(arguments, names, 1, "one directory");
    if (!take_preset(presets.source_dir, names.empty() ? std::string(".") : names[0])) { batch_exit(1); }
    terminate_directory(presets.source_dir);
    batch_wait(arguments);
    batch_exit(kov_pack(output) != operation_ok ? 1 : 0);
}

}  // namespace kov
