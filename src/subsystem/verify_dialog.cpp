// Verify's questions, asked for the walk of subsystem/verify.cpp.
#include "subsystem/verify_dialog.h"

#include <string>

#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "subsystem/directory_file.h"
#include "ui/keys.h"
#include "ui/process_state.h"
#include "ui/screen.h"
#include "ui/text.h"

namespace kov {

namespace {

// Reads keys until one of the offered choices.
char read_repair_choice(bool can_create) {
    for (;;) {
        int key = dos_read_key();
        // An extended key arrives as 0 and then its scan code, which is read here and dropped.
        // Left in the input, the 50h of the Down arrow would come back as the letter P and choose
        // the purge.
        if (key == 0) {
            key = dos_read_key();
            if (key == key_end_of_input) { return 'N'; }
            continue;
        }
        // Tested on the whole int, before the cast below narrows the code to a char; without this
        // way out the loop would go on asking after the input has ended.
        if (key == key_end_of_input) { return 'N'; }
        const char upper = upper_case(static_cast<char>(key));
        // C counts only when it was offered, so ask_repair cannot return create for a question
        // whose can_create is false.
        if (upper == 'N' || upper == 'P' || (can_create && upper == 'C')) { return upper; }
    }
}

}  // namespace

bool ask_next_page() {
    write_text(0, display.main_attribute, 22, 35, "-- MORE --");
    // The end of the input gives 1 just as ESC does, so the listing does not wait for a key that
    // cannot come.
    return wait_key_or_escape() != 1;
}

repair_choice ask_repair(const repair_question& question) {
    const char* path = question.file_path.c_str();
    if (question.status == verify_status::missing) {
        console_printf("A DOS KOV file %s is missing. You may have accidentally\n", path);
        console_write("deleted this file or renamed it to some other name.\n");
    } else {
        console_printf("A DOS KOV file %s's size is 0. This file may have been\n", path);
        console_write("accidentally truncated.\n");
    }
    console_write("Your options are:\n");
    console_printf("(P) Purge the file name from the %s directory file.\n", kov_directory_name);
    console_write("(N) Do nothing at the moment. You may want to examine the directory.\n");
    if (question.can_create) { console_write("(C) Create an empty data file. \n"); }
    console_write("Please select an option.\n");

    switch (read_repair_choice(question.can_create)) {
        case 'P': return repair_choice::purge;
        case 'C': return repair_choice::create;
        default: return repair_choice::leave;
    }
}

verify_result verify_asking(dos_handle handle, std::string_view directory, const verify_status_sink& statuses,
                            const output_policy& policy) {
    // The two question functions go in as callbacks, and the directory name as a string of the
    // request's own.
    return verify_directory({handle, std::string(directory), statuses, policy, {ask_next_page, ask_repair}});
}

}  // namespace kov
