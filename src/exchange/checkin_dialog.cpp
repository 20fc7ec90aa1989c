// The menu's check-in: the source and destination prompts, the type dialog
// (two pages of softkeys with its record-size and address prompts), the
// name dialog and the replace question, and the screen between the steps.
// The run itself is check_in_file.
#include "exchange/checkin_dialog.h"

#include <algorithm>
#include <string>

#include "exchange/checkin_types.h"
#include "platform/dos/dos.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "ui/keys.h"
#include "ui/process_state.h"
#include "ui/prompts.h"
#include "ui/screen.h"
#include "ui/text.h"
#include "volume/yuf_volume.h"

namespace kov {

namespace {

// Gathers through prompts and function keys what check_in_file needs, then starts it. check_in
// settles the source file and the destination directory itself, and passes the type, name and
// replace dialogs on as callbacks, so they appear when the run calls them. Leaving a dialog comes
// back as a value, such as type 0, name_answer::cancelled or replace_answer::leave. The typed
// source path and destination go into the shared presets.
constexpr std::string_view file_type_keys = ";<=>?@AB";  // F1..F8

// Turns a scan code into the number on the key, relying on F1 to F8 having consecutive codes. The
// characters of file_type_keys are those codes: "=" is 3D hex, two above F1's 3B, and gives 3.
constexpr int fkey_number(int scan) { return scan - scan_f1 + 1; }

// The second page of types: labels replace the first page's, no new frame.
std::uint16_t ask_more_types() {
    for (int n = 1; n <= 8; ++n) {
        softkey_label(n, display.label_attribute, file_type_labels_2.top[n - 1], file_type_labels_2.bottom[n - 1]);
    }
    // The same eight keys are accepted as on the first page, so the keys without a type here must
    // be caught by the default. There is no way back to the first page: they end the type dialog
    // with 0.
    switch (fkey_number(read_fkey(file_type_keys))) {
        case 1: return type_text;
        case 2: return type_code;
        case 3: return type_data;
        case 4: return type_morvo;
        default: return 0;  // blank fields, "Don't know" and Exit
    }
}

std::uint16_t ask_record_size(std::uint16_t& record_bytes) {
    std::string reply;
    read_line("What is the logical record size. Press [Enter] if default size (256).\n", reply);
    // An empty reply means the user left, while a bare Enter arrives as "\r" and keeps the
    // record_bytes the caller put in.
    if (reply.empty()) { return 0; }
    if (reply != "\r") {
        // A reply that yields 0 falls back to the default size, so a record size of 0 never gets
        // through.
        record_bytes = first_number(reply);
        if (record_bytes == 0) { record_bytes = default_record_size; }
    }
    return type_bdat;
}

// Returns 0 when the user leaves either prompt. load is already stored by the time the second
// prompt appears, so the addresses count only when type_systm comes back.
std::uint16_t ask_systm_addresses(std::uint32_t& load, std::uint32_t& exec) {
    std::uint32_t value = default_address;
    if (ask_hex_address("Please type 8-digit hex load address. Hit [Enter] if it is FFFBCEE2.\n", value) == -1) {
        return 0;
    }
    load = value;
    // Set again because the first prompt may have changed value; without this, Enter at the second
    // prompt would repeat the load address instead of giving the default.
    value = default_address;
    if (ask_hex_address("Please type 8-digit hex execution address. Hit [Enter] if it is FFFBCEE2.\n", value) ==
        -1) {
        return 0;
    }
    exec = value;
    return type_systm;
}

}  // namespace

// Returns the chosen type, or 0 when none was chosen. record_bytes is written only on the F2 path,
// and load and exec only on the F5 path, so the caller has to give them their starting values.
std::uint16_t ask_file_type(std::uint16_t& record_bytes, std::uint32_t& load, std::uint32_t& exec) {
    clear_input_area(display.main_attribute);
    clear_work_area(display.main_attribute);
    set_cursor(0, 2, 0);
    console_write("This file is to be checked in as what file type? Please specify.\n");
    show_softkeys(file_type_labels_1);
    set_cursor(0, 3, 0);
    console_write("If it is a DOS text file, it will be converted into an ASCII file.\n");
    console_write("Any other file type will be incorporated into the KOV system unchanged.\n");
    hide_cursor(0);
    switch (fkey_number(read_fkey(file_type_keys))) {
        case 1: return type_ascii;
        case 2: return ask_record_size(record_bytes);
        case 3: return type_prog;
        case 4: return type_bin;
        case 5: return ask_systm_addresses(load, exec);
        case 6: return ask_more_types();
        case 7: return type_dos_text;
        default: return 0;
    }
}

// Returns 0 with the address in value, or -1 when the user left. Enter also returns 0 but leaves
// value alone, so the caller's default must be in it beforehand. Bad input asks again.
int ask_hex_address(std::string_view prompt, std::uint32_t& value) {
    for (;;) {
        std::string reply;
        const int length = read_line(prompt, reply);
        if (length == 0) { return reply.empty() ? -1 : 0; }
        if (length < 8) {
            show_message("Must be an 8-digit hex number.\n");
            continue;
        }
        const std::uint32_t v = parse_hex8(reply);
        // A result of 0 is taken as unreadable input, which means that 00000000 is refused as
        // well.
        if (v == 0) {
            show_message("Invalid input.\n");
            continue;
        }
        value = v;
        return 0;
    }
}

name_answer ask_kov_name(std::string& name) {
    screen(0, display.main_attribute, 1, 24);
    clear_work_area(display.main_attribute);
    set_cursor(0, 2, 0);
    const std::string prompt = "Do you want to give an KOV file name different from \"" + name +
                               "\"?\r\nIf this name is OK hit [Enter], otherwise please type a new name.\r\n";
    std::string reply;
    const int length = read_line(prompt, reply);
    // Both cases have length 0: a reply with nothing in it is leaving, one that holds the Enter is
    // keeping the suggested name.
    if (length == 0) { return reply.empty() ? name_answer::cancelled : name_answer::kept; }
    // KOV names have a fixed width, so a longer reply is cut and a shorter one filled with spaces:
    // MEMO becomes "MEMO" and six spaces. Case is kept as typed.
    name = reply.substr(0, std::min<std::size_t>(static_cast<std::size_t>(length), kov_name_size));
    name.resize(kov_name_size, ' ');
    return name_answer::replaced;
}

// Loops until a file opens or the user gives no name; Enter alone also ends it here, as only the
// length is checked.
bool ask_source_file(checkin_source& source) {
    for (;;) {
        if (read_line("Please type the full pathname of the DOS file you want to check in.\n", presets.source_file) == 0) {
            return false;
        }
        if (open_checkin_source(presets.source_file, source)) { return true; }
        show_message("Cannot access " + presets.source_file + ".\n");

        std::string answer;
        read_line("Do you want to do DIR of the directory? (Y/N)\n", answer);
        if (answer.empty() || key_position("Yy", answer[0]) == 0) { continue; }
        screen(0, display.main_attribute, 1, 24);
        set_cursor(0, 2, 0);
        // Lists source.directory after a failed open, so open_checkin_source has to fill in the
        // directory even when it cannot open the file.
        if (dos_dir_listing(source.directory) != 0) { show_message("DIR failed.\n"); }
        console_write("\n");
        wait_key();
        clear_screen(0, display.main_attribute);
        show_title(scan_f1 + 4);
    }
}

replace_answer ask_replace(std::string_view name) {
    screen(0, display.main_attribute, 1, 24);
    clear_work_area(display.main_attribute);
    set_cursor(0, 11, 0);
    // The name is a string_view and need not end in a zero byte, so its length is passed along for
    // the "%.*s".
    console_printf("KOV file \"%.*s\" already exists in the destination directory.\n", static_cast<int>(name.size()),
                   name.data());
    console_write("Do you want to replace it with the new file or exit this utility?\n");
    hide_cursor(0);
    show_softkeys(replace_file_labels);
    // Accepts F1 and F8 only; whatever is not F1 counts as leaving, so nothing is replaced without
    // the explicit key.
    const int key = read_fkey(";B");
    clear_work_area(display.main_attribute);
    return key == scan_f1 ? replace_answer::replace : replace_answer::leave;
}

checkin_answers asked_checkin_answers() {
    checkin_answers answers;
    answers.file_type = [] {
        checkin_file_type chosen;
        // Set before the dialog, which leaves the size alone unless the user types one for a BDAT
        // file.
        chosen.record_bytes = default_record_size;
        chosen.type = ask_file_type(chosen.record_bytes, chosen.load, chosen.exec);
        return chosen;
    };
    answers.kov_name = ask_kov_name;
    answers.replace = ask_replace;
    return answers;
}

checkin_screen menu_checkin_screen() {
    checkin_screen steps;
    // Takes over the whole screen before a name clash is shown, whereas before_progress only
    // clears the work area. Neither step captures anything, so both stay valid after this function
    // returns.
    steps.before_name_clash = [] {
        screen(0, display.main_attribute, 1, 24);
        clear_work_area(display.main_attribute);
        set_cursor(0, 2, 0);
    };
    steps.before_progress = [] {
        clear_work_area(display.main_attribute);
        set_cursor(0, 2, 0);
    };
    return steps;
}

operation_end check_in(const output_policy& policy) {
    checkin_request request;
    request.policy = policy;
    if (!ask_source_file(request.source)) { return operation_end::left; }
    // The source is measured before the destination is asked, so a file that fails here costs the
    // user no further questions. This ends as failed, not left, because the user did not choose to
    // stop.
    if (!measure_checkin_source(request.source)) { return operation_end::failed; }
    const int result = ask_directory(
        "Please type the name of the directory where you want to place the output file.\n"
        "Hit [Enter] if the same directory as the source file.\r\n",
        presets.dest_dir, empty_answer::allowed);
    if (result != 0) { return operation_end::left; }
    request.dest_dir = presets.dest_dir;
    request.answers = asked_checkin_answers();
    request.screen = menu_checkin_screen();
    return check_in_file(request);
}

}  // namespace kov
