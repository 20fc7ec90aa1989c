// The questions of the whole-volume copies on the menu: the drive prompts,
// the directory prompts and the "insert the disc" pauses, each followed by
// the screen the copy then writes on.
#include "copy/copy_dialog.h"

#include <optional>
#include <string>
#include <string_view>

#include "copy/copies.h"
#include "disc/drive_services.h"
#include "platform/screen/console.h"
#include "platform/host/run_locks.h"
#include "platform/screen/keyboard.h"
#include "ui/help.h"
#include "ui/keys.h"
#include "ui/process_state.h"
#include "ui/prompts.h"
#include "ui/screen.h"

namespace kov {
namespace {

// The drive of a YUF disc: the built-in drives' warning, then the drive
// prompt; the hard disc is refused. Nothing when the user leaves; hard_disc
// in its kind after the refusal.
std::optional<drive_selection> ask_yuf_drive(std::string_view prompt) {
    drive_warning();
    const std::optional<drive_selection> chosen = ask_drive(prompt, drive_kind);
    if (chosen && chosen->selected_drive_kind == hard_disc) {
        show_message("The hard disc is not YUF-formatted.\n");
    }
    return chosen;
}

// The destination directory, then the screen cleared for the copy's lines.
copy_answer ask_destination(std::string& directory) {
    if (ask_directory("Please type the name of the destination DOS directory.\n", directory,
                      empty_answer::refused) != 0) {
        return copy_answer::left;
    }
    screen(0, display.main_attribute, 1, 24);
    set_cursor(0, 2, 0);
    return copy_answer::given;
}

// A KOV copy's destination: as above, refused when it is the source
// directory (or cannot be entered, which is refused the same way).
directory_answer ask_other_destination(const std::string& source_dir) {
    return [source_dir](std::string& directory) {
        if (ask_directory("Please type the name of the destination DOS directory.\n", directory,
                          empty_answer::refused) != 0) {
            return copy_answer::left;
        }
        if (same_directory(directory, source_dir) != directory_match::different) {
            show_message("You cannot copy to the same directory!\n");
            return copy_answer::refused;
        }
        screen(0, display.main_attribute, 1, 24);
        set_cursor(0, 2, 0);
        return copy_answer::given;
    };
}

// The pause before the source KOVYUF.DIR is opened once more.
void see_to_the_directories() {
    console_write("Please make sure both directories are accessible. Hit any key to continue.\n");
    if (dos_read_key() == 0) { dos_read_key(); }
}

// The destination disc of D2Y: its drive, then the disc put in.
copy_answer ask_destination_disc(int& drive_index, char& drive_letter) {
    const std::optional<drive_selection> drive = ask_yuf_drive("Please type the destination (YUF) drive name.\n");
    if (!drive) { return copy_answer::left; }
    if (drive->selected_drive_kind == hard_disc) { return copy_answer::refused; }
    drive_index = drive->drive_index;
    drive_letter = drive->drive_letter;
    clear_work_area(display.main_attribute);
    set_cursor(0, 4, 0);
    console_printf("Please insert an XR YUF-formatted destination disc in drive %c.\n", drive_letter);
    console_write("WARNING: the disc will be completely overwritten with new data.\n");
    console_write("Hit [Enter] to continue, hit any other key to return to the main menu.\n");
    return ask_enter() == 0 ? copy_answer::left : copy_answer::given;
}

}  // namespace

operation_end yuf_to_kov_copy(const output_policy& policy) {
    const std::optional<drive_selection> drive = ask_yuf_drive("Please type the source (YUF) drive name.\n");
    if (!drive) { return operation_end::left; }
    if (drive->selected_drive_kind == hard_disc) { return operation_end::failed; }
    clear_work_area(display.main_attribute);
    set_cursor(0, 3, 0);
    console_printf("Please insert an XR YUF-formatted source disc in drive %c.\n", drive->drive_letter);
    console_write("Hit [Enter] to continue, hit any other key to return to the main menu.\n");
    if (ask_enter() == 0) { return operation_end::left; }
    return copy_yuf_to_kov({drive->drive_index, drive->drive_letter, presets.dest_dir, policy, ask_destination});
}

operation_end kov_to_kov_copy(const output_policy& policy) {
    if (ask_directory("Please type the name of the source DOS directory.\n", presets.source_dir,
                      empty_answer::refused) != 0) {
        return operation_end::left;
    }
    return copy_kov_to_kov({presets.source_dir, presets.dest_dir, policy, ask_other_destination(presets.source_dir),
                            see_to_the_directories});
}

operation_end kov_to_yuf_copy(const output_policy& policy) {
    if (ask_directory("Please type the name of the source DOS directory containing KOV Basic files.\n",
                      presets.source_dir, empty_answer::refused) != 0) {
        return operation_end::left;
    }
    lock_images_for_writing();  // before the drive prompt's checks open the image
    return copy_kov_to_yuf({presets.source_dir, 0, 'A', policy, ask_destination_disc});
}

}  // namespace kov
