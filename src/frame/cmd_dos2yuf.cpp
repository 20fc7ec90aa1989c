// DOS2YUF / D2Y directory drive: -- a KOV directory onto a YUF disc.
#include <string>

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

void command_dos2yuf(command_args arguments) {
    lock_images_for_writing();  // before the drive checks open the image
    if (arguments.size() < 3) {
        show_message("Missing parameter!\n");
        batch_exit(1);
    }
    std::string directory = arguments[2];
    upcase_drive_letter(directory);  // the directory keeps the spelling typed
    take_copy_directory(presets.source_dir, directory);
    if (arguments.size() < 4) {
        show_message("Missing parameter!\n");
        batch_exit(1);
    }
    take_copy_drive(arguments[3]);
    batch_wait(arguments);

    // Only a disc DOS cannot read can carry a YUF format.
    const drive_check check = check_drive(selected_drive.drive_index);
    if (check.ok()) {
        show_message("The destination disc is not YUF-formatted!\n");
        show_fat_disc_hint();
        batch_exit(1);
    }
    if (check.state == drive_state::no_disc) {
        show_message("No disc in drive!\n");
        show_no_disc_hint();
        batch_exit(1);
    }
    if (kov_to_yuf_copy(output, selected_drive) != operation_ok) {
        show_write_protect_hint();
        batch_exit(1);
    }
    batch_exit(0);
}

}  // namespace kov
