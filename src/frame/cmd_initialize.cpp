// INITIALIZE / INIT drive [/1 | /2 | /3] [/In]: checks the drive (or takes
// the image named instead), asks for the disc and formats it as a YUF disc.
#include <string>
#include <vector>

#include "disc/drive_services.h"
#include "disc/format.h"
#include "disc/format_dialog.h"
#include "frame/command_line.h"
#include "frame/drive_hints.h"
#include "frame/image_argument.h"
#include "platform/host/run_locks.h"
#include "ui/operation_status.h"
#include "ui/process_state.h"
#include "ui/text.h"
#include "ui/screen.h"
#include "ui/output_record.h"
#include "volume/yuf_volume.h"

namespace kov {

namespace {

[[noreturn]] void fail_with(const char* message) {
    show_message(message);
    batch_exit(1);
}

// An option that is all digits names a medium; only 1, 2 and 3 are ones.
bool medium_like(const std::string& option) {
    if (option.size() < 2) { return false; }
    for (std::size_t i = 1; i < option.size(); ++i) {
        if (option[i] < '0' || option[i] > '9') { return false; }
    }
    return true;
}

// The short forms that name a drive to format: a letter A or B, with or
// without ":", or a drive number 0-9 with at most one letter after it (the
// letter shown). Anything longer names a host file, never a drive: a file
// name that begins with A, B or a digit must not format that drive.
bool is_drive_form(const std::string& drive) {
    const char first = drive.empty() ? '\0' : drive[0];
    if (first == 'A' || first == 'B') { return drive.size() == 1 || (drive.size() == 2 && drive[1] == ':'); }
    if (first >= '0' && first <= '9') {
        return drive.size() == 1 || (drive.size() == 2 && drive[1] >= 'A' && drive[1] <= 'Z');
    }
    return false;
}

// A drive argument of one of the short forms into drive_index and
// drive_letter.
void take_drive_argument(const std::string& drive) {
    const char first = drive[0];
    if (first == 'A' || first == 'B') {
        selected_drive.drive_letter = first;
        selected_drive.drive_index = first - 'A';
    } else {
        selected_drive.drive_index = first - '0';
        selected_drive.drive_letter = drive.size() > 1 ? drive[1] : static_cast<char>('A' + selected_drive.drive_index);
    }
}

// The options of the command into the presets (the medium, the interleave);
// the names that are no options, in order.
std::vector<std::string> take_options(command_args arguments) {
    presets.medium_type = 1;
    return names_taking_options(arguments, [&](const std::string& option) {
        if (option.size() == 2 && option[1] >= '1' && option[1] <= '3') {
            presets.medium_type = option[1] - '0';
        } else if (option.size() >= 2 && option[1] == 'I') {
            presets.interleave = first_number(std::string_view(option).substr(2));
        } else if (medium_like(option)) {
            usage_error(arguments, "Invalid parameter value!\n", option + " is not a medium: use /1, /2 or /3");
        } else {
            return false;
        }
        return true;
    }, "INIT");
}

// The drive to format, from the one name given, into selected_drive; a
// drive that is no built-in floppy is refused.
void take_drive(command_args arguments, const std::string& name) {
    std::string drive = name;
    upcase(drive);
    // A drive is one of its short forms; any longer argument is the disc
    // image to format (an image file, or a new one by its extension) or it is
    // refused with the reason.
    if (is_drive_form(drive)) {
        take_drive_argument(drive);
    } else if (drive.size() <= 2) {
        usage_error(arguments, "Invalid parameter value!\n",
                    name + " is not a drive INIT formats: A or B (or A: or B:), or a drive number 0-9 with at "
                           "most one letter after it");
    } else if (!take_image_drive(name, image_use::existing_or_new)) {
        show_message("Invalid parameter value!\n");
        show_drive_argument_hint(name, image_use::existing_or_new);
        batch_exit(1);
    }

    selected_drive.selected_drive_kind = drive_kind(selected_drive.drive_index);
    if (selected_drive.selected_drive_kind == no_drive) { fail_with("No disc drive!\n"); }
    if (selected_drive.selected_drive_kind == hard_disc) { fail_with("Cannot format a harddisc!\n"); }
    if (selected_drive.selected_drive_kind != builtin_floppy) { fail_with("Not a built-in floppy disc drive!\n"); }
}

}  // namespace

int command_initialize(command_args arguments) {
    lock_images_for_writing();  // before the drive checks open the image
    if (arguments.size() < 3) {
        usage_error(arguments, "Missing parameter!\n",
                    "INIT needs a drive (A or B, or a drive number 0-9) or a disc image file");
    }
    const std::vector<std::string> names = take_options(arguments);
    if (names.empty()) {
        usage_error(arguments, "Invalid parameter value!\n",
                    "INIT needs a drive (A or B, or a drive number 0-9) or a disc image file");
    }
    refuse_extra_names(arguments, names, 1, "one drive");
    take_drive(arguments, names[0]);

    // Another key declines, and the run has done what it was asked; the end
    // of the input answered nothing, and nothing was done.
    const insert_answer answer = ask_insert_disc(selected_drive.drive_index);
    if (answer == insert_answer::no_answer) {
        show_message("No key before the end of the input: nothing was done.\n");
        return 1;
    }
    if (answer == insert_answer::declined) { batch_exit(0); }

    const format_request request{selected_drive.drive_index, presets.medium_type, presets.interleave, output,
                                 yuf_write_empty_disc};
    if (format_disc(request) != operation_end::done) {
        show_write_protect_hint();
        return 1;
    }
    return 0;
}

}  // namespace kov
