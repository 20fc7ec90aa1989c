// YUF2YUF / Y2Y source destination [/F] [/In]: -- a YUF disc onto another
// (drives, or disc images named instead; a new image is made by its
// extension), sector for sector.
#include <string>
#include <vector>

#include "copy/copies.h"
#include "frame/command_line.h"
#include "frame/copy_arguments.h"
#include "frame/drive_hints.h"
#include "frame/image_argument.h"
#include "platform/host/run_locks.h"
#include "platform/media/floppy_images.h"
#include "ui/operation_status.h"
#include "ui/process_state.h"
#include "ui/screen.h"
#include "ui/text.h"
#include "ui/output_record.h"

namespace kov {

int command_yuf2yuf(command_args arguments) {
    lock_images_for_writing();  // before the drive checks open the images
    yuf_to_yuf_request request;
    request.policy = output;
    const std::vector<std::string> names = names_taking_options(arguments, [&](const std::string& option) {
        if (option == "/F" || option == "-F") {
            request.fill_damaged = true;
        } else if (option.size() >= 2 && option[1] == 'I') {
            request.interleave = first_number(std::string_view(option).substr(2));
        } else {
            return false;
        }
        return true;
    });
    if (names.size() < 2) {
        usage_error(arguments, "Missing parameter!\n",
                    arguments[1] + " needs a source and a destination drive (or disc image files)");
    }
    refuse_extra_names(arguments, names, 2, "a source and one destination");
    take_copy_drive(arguments, names[0]);
    request.source_drive = selected_drive.drive_index;
    request.source_letter = selected_drive.drive_letter;
    // The destination may also be a new image, made by its extension.
    take_copy_drive(arguments, names[1], image_use::existing_or_new);
    request.dest_drive = selected_drive.drive_index;
    request.dest_letter = selected_drive.drive_letter;
    if (request.dest_drive == request.source_drive) {
        show_message("The source and the destination are the same disc.\n");
        return 1;
    }
    batch_wait(arguments);

    // The two images are opened in the order every run locks images in, so
    // that this run can wait for another that holds either.
    open_floppies_in_lock_order();
    // A disc DOS can read is no YUF disc, on either side.
    if (!disc_in_drive_usable(request.source_drive, "The source disc is not YUF-formatted.\n") ||
        !disc_in_drive_usable(request.dest_drive, "The destination disc is not YUF-formatted!\n")) {
        return 1;
    }
    if (copy_yuf_to_yuf(request) != operation_end::done) {
        show_write_protect_hint();
        return 1;
    }
    return 0;
}

}  // namespace kov
