// DOS2YUF / D2Y directory drive: -- a KOV directory onto a YUF disc.
#include <string>
#include <vector>

#include "copy/copies.h"
#include "disc/drive_services.h"
#include "frame/command_line.h"
#include "frame/copy_arguments.h"
#include "frame/drive_hints.h"
#include "platform/host/run_locks.h"
#include "ui/operation_status.h"
#include "ui/process_state.h"
#include "ui/text.h"
#include "ui/screen.h"
#include "ui/output_record.h"

namespace kov {

int command_dos2yuf(command_args arguments) {
    lock_images_for_writing();  // before the drive checks open the image
    const std::vector<std::string> names = plain_names(arguments);
    if (names.empty()) { usage_error(arguments, "Missing parameter!\n", arguments[1] + " needs a directory and a drive"); }
    std::string directory = names[0];
    upcase_drive_letter(directory);  // the directory keeps the spelling typed
    kov_to_yuf_request request;
    request.policy = output;
    take_copy_directory(request.source_dir, directory);
    if (names.size() < 2) {
        usage_error(arguments, "Missing parameter!\n", arguments[1] + " needs a drive (or a disc image file) after " + as_typed(names[0]));
    }
    refuse_extra_names(arguments, names, 2, "a directory and one drive");
    take_copy_drive(arguments, names[1]);
    batch_wait(arguments);

    // Only a disc DOS cannot read can carry a YUF format.
    const drive_check check = check_drive(selected_drive.drive_index);
    if (check.ok()) {
        show_message("The destination disc is not YUF-formatted!\n");
        show_fat_disc_hint();
        return 1;
    }
    if (check.state == drive_state::no_disc) {
        show_message("No disc in drive!\n");
        show_no_disc_hint();
        return 1;
    }
    request.drive_index = selected_drive.drive_index;
    request.drive_letter = selected_drive.drive_letter;
    if (copy_kov_to_yuf(request) != operation_end::done) {
        show_write_protect_hint();
        return 1;
    }
    return 0;
}

}  // namespace kov
