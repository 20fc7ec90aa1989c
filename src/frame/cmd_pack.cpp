// PACK [directory]: packs the KOVYUF.DIR of the directory, or of the current
// directory when none is given.
#include "frame/command_line.h"
#include "ui/operation_status.h"
#include "ui/process_state.h"
#include "subsystem/pack.h"
#include "ui/output_record.h"

namespace kov {

void command_pack(command_args arguments) {
    const bool given = arguments.size() > 2 && !is_option(arguments[2]);
    if (!take_preset(presets.source_dir, given ? arguments[2] : std::string("."))) { batch_exit(1); }
    terminate_directory(presets.source_dir);
    batch_wait(arguments);
    batch_exit(kov_pack(output) != operation_ok ? 1 : 0);
}

}  // namespace kov
