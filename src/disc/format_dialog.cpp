// Initialise's questions: the drive, the disc and the medium on the menu,
// and the command's pause before it formats.
#include "disc/format_dialog.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "disc/drive_services.h"
#include "platform/host/run_locks.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "ui/help.h"
#include "ui/keys.h"
#include "ui/process_state.h"
#include "ui/prompts.h"
#include "ui/screen.h"

namespace kov {

namespace {

// F1, F3, F5, F8.
constexpr std::string_view medium_keys = ";=?B";

}  // namespace

// Asks in turn for the drive, the disc and the medium, then hands over to format_disc, whose
// result it returns. Quitting at a question gives left; a refusal shows its message and gives
// failed.
operation_end initialise_menu(const output_policy& policy, const empty_volume_writer& write_empty_volume) {
    lock_images_for_writing();
    drive_warning();
    const std::optional<drive_selection> drive = ask_drive("Please type the drive name to use to initialize a disc.\n", drive_kind);
    if (!drive) { return operation_end::left; }
    if (drive->selected_drive_kind == hard_disc || drive->selected_drive_kind == other_drive) {
        show_message("You can not format a hard disc or external floppy!\n");
        return operation_end::failed;
    }
    console_printf("Please insert a floppy disc you want to format into drive %c.\n", drive->drive_letter);
    console_printf("Press [Enter] when you are ready, hit any other key to quit.\n");
    const int key = dos_read_key();
    if (key != key_enter) {
        // An extended key arrives as 0 followed by its scan code. Left unread, that code would be
        // taken as the next key typed.
        if (key == 0) { dos_read_key(); }  // the scan code of an extended key
        return operation_end::left;
    }

    // For a built-in floppy, drive_kind answers from the equipment list without touching the disc,
    // so the inserted disc is first looked at here.
    const drive_check check = check_drive(drive->drive_index);
    if (check.ok()) {
        const std::uint8_t media = check.media;
        if (media == 0xF8) {
            show_message("You can not format a hard disc!\n");
            return operation_end::failed;
        }
        if (media == 0xFC || media == 0xFE) {
            show_message("You can not format a single sided disc!\n");
            return operation_end::failed;
        }
    } else if (check.state == drive_state::no_disc) {
        show_message("There is no disc in drive.\n");
        return operation_end::failed;
    }
    // Any other failure is a disc DOS cannot read: a YUF or an unformatted one.

    screen(0, display.main_attribute, 1, 24);
    // The answer is kept in presets even when it is -1 for a cancel, so the test below has to come
    // before any use of it.
    presets.medium_type = select_medium();
    if (presets.medium_type > 0) {
        // The first three members are all ints filled by position: drive, medium type, interleave.
        // Their order must match format_request.
        return format_disc({drive->drive_index, presets.medium_type, presets.interleave, policy, write_empty_volume});
    }
    return operation_end::left;
}

// Returns the medium code that format_disc expects, which does not follow the order on the menu:
// F1 gives 2, F3 gives 3, F5 gives 1, and F8 gives -1.
int select_medium() {
    show_softkeys(disc_medium_labels);
    set_cursor(0, 3, 0);
    console_printf("Please select a disc medium type.\n");
    console_printf("You need a built-in 3.5 inch drive to format a micro floppy.\n");
    console_printf("(F1) 3.5 inch single-sided micro floppy.\n");
    console_printf("(F3) 3.5 inch double-sided micro floppy.\n");
    console_printf("(F5) 5.25 inch double-sided mini floppy (360K).\n");
    console_printf("(F8) To exit this utility function.\n");
    const int key = read_fkey(medium_keys);
    clear_work_area(display.main_attribute);
    switch (key) {
    case scan_f1: return 2;
    // Scan codes of the function keys are consecutive, so F1 + 2 is F3 and F1 + 4 is F5.
    case scan_f1 + 2: return 3;
    case scan_f1 + 4: return 1;
    default: return -1;
    }
}

insert_answer ask_insert_disc(int drive_index) {
    // Keys typed ahead are dropped, so that an earlier Enter cannot confirm a disc that is not yet
    // inserted.
    flush_keys();
    char prompt[80];
    std::snprintf(prompt, sizeof prompt, "Please insert a disk in drive %c and hit [Enter] to continue\n",
                  'A' + drive_index);
    output_write(prompt);
    output_write("Hit any other key to quit.\n");
    const int key = dos_read_key();
    // The end of the input is told apart from a refusal, so the caller can see that nobody
    // answered.
    if (key == key_end_of_input) { return insert_answer::no_answer; }
    return key == key_enter ? insert_answer::go_on : insert_answer::declined;
}

}  // namespace kov
