// CHECKOUT / CO: source directory, KOV file name, optional destination and
// option arguments (N: export unchanged, S: keep the original).
#include "exchange/check_out.h"
#include "frame/command_line.h"
#include "ui/operation_status.h"
#include "ui/process_state.h"
#include "ui/text.h"
#include "ui/screen.h"
#include "ui/output_record.h"

namespace kov {

void command_checkout(command_args arguments) {
    if (arguments.size() < 4) {
        show_message("Missing parameter!\n");
        batch_exit(1);
    }
    std::string directory = arguments[2];
    terminate_directory(directory);
    if (!take_preset(presets.source_dir, directory) || !take_preset(presets.kov_name, arguments[3])) { batch_exit(1); }
    presets.dest_dir.assign(1, '\r');  // "\r": the source directory
    presets.convert_text = 1;
    presets.delete_source = 1;

    std::size_t next = 4;
    // "-" alone names standard output as the destination, not an option.
    if (next < arguments.size() && (arguments[next] == "-" || !is_option(arguments[next]))) {
        if (!take_preset(presets.dest_dir, arguments[next])) { batch_exit(1); }
        ++next;
    }
    for (; next < arguments.size(); ++next) {
        std::string option = arguments[next];
        upcase(option);
        if (!is_option(option)) { break; }
        for (const char letter : option.substr(1)) {
            if (letter == 'N') { presets.convert_text = 0; }
            if (letter == 'S') { presets.delete_source = 0; }
        }
    }
    batch_wait(arguments);
    batch_exit(check_out(output) != operation_ok ? 1 : 0);
}

}  // namespace kov
