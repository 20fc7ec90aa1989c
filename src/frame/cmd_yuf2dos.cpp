// YUF2DOS / Y2D drive: [directory] -- a whole YUF disc (in a drive, or an
// image named instead) into a KOV directory.
#include <string>
#include <vector>

#include "copy/copies.h"
#include "disc/drive_services.h"
#include "frame/command_line.h"
#include "frame/copy_arguments.h"
#include "frame/drive_hints.h"
#include "ui/operation_status.h"
#include "ui/process_state.h"
#include "ui/screen.h"
#include "ui/output_record.h"

namespace kov {

int command_yuf2dos(command_args arguments) {
    const std::vector<std::string> names = plain_names(arguments);
    if (names.empty()) {
        usage_error(arguments, "Missing parameter!\n", arguments[1] + " needs a drive (or a disc image file)");
    }
    refuse_extra_names(arguments, names, 2, "a drive and one directory");
    take_copy_drive(arguments, names[0]);
    batch_wait(arguments);

    // A disc DOS can read is no YUF disc; one it cannot read may be.
    const drive_check check = check_drive(selected_drive.drive_index);
    if (check.ok()) {
        show_message("The source disc is not YUF-formatted.\n");
        show_fat_disc_hint();
        return 1;
    }
    if (check.state == drive_state::no_disc) {
        show_message("No disc in drive!\n");
        show_no_disc_hint();
        return 1;
    }

    yuf_to_kov_request request;
    request.drive_index = selected_drive.drive_index;
    request.drive_letter = selected_drive.drive_letter;
    request.policy = output;
    take_copy_directory(request.dest_dir, names.size() > 1 ? names[1] : ".");
    if (!make_copy_destination(request.dest_dir, "Cannot access destination directory!\n", output.quiet)) {
        return 1;
    }
    return exit_code(copy_yuf_to_kov(request));
}

}  // namespace kov
