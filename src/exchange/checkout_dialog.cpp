// The menu's check-out: the source directory, the name (three tries, the
// catalog offered between them), the destination and the conversion
// dialog. The run itself is check_out_file.
#include "exchange/checkout_dialog.h"

#include <optional>
#include <string>

#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "ui/keys.h"
#include "ui/process_state.h"
#include "ui/prompts.h"
#include "ui/screen.h"
#include "subsystem/catalog_dialog.h"

namespace kov {

namespace {

constexpr int find_attempts = 3;

std::optional<std::string> ask_kov_file_name() {
    std::string typed;
    if (read_line("Please type the name of an KOV file exactly as it appears in CAT.\n", typed) == 0) {
        return std::nullopt;
    }
    return typed;
}

// After a name not found: the catalog of the directory on request, then
// the next try; the last try ends the run.
find_again offer_catalog(int attempt, dos_handle directory_file, const std::string& directory,
                         const output_policy& policy) {
    if (attempt == find_attempts) { return find_again::stop; }
    std::string answer;
    if (read_line("Do you want to catalog of the source directory? (Y/N)\n", answer) == 0) { return find_again::leave; }
    if (answer[0] == 'Y' || answer[0] == 'y') {
        yuf_catalog(directory_file, directory, policy);  // BDAT counts read from this directory
        if (run_mode.escape_flag != 0) {
            run_mode.escape_flag = 0;
        } else {
            wait_key();
        }
        screen(0, display.main_attribute, 2, 22);
    }
    return find_again::again;
}

// The destination asked until it names the source directory, a stream, or
// a directory and a file that parse_destination takes; empty: leave.
std::optional<std::string> ask_destination(const std::string& plain_name) {
    const std::string prompt =
        "Type the destination directory/file pathname.  Hit [Enter] if the file is to\r\n"
        "be checked out to the same directory as \"" + plain_name + "\" (plus a suffix letter).\r\n";
    for (;;) {
        std::string text;
        read_line(prompt, text);
        if (text.empty()) { return std::nullopt; }
        if (text == "\r" || dos_is_stream(text)) { return text; }
        std::string parsed = text;
        std::string directory;
        std::string file;
        if (parse_destination(parsed, directory, file) == 0) { return text; }
        show_message("Invalid pathname.\n" + destination_problem(parsed));
    }
}

// The menu asks only about text files and purges every other type.
std::optional<check_out_choice> ask_conversion(bool text_file) {
    if (!text_file) { return check_out_choice{}; }
    int delete_original = 1;
    const int convert = ask_convert_option(delete_original);
    if (convert < 0) { return std::nullopt; }
    return check_out_choice{convert != 0, delete_original != 0};
}

}  // namespace

int ask_convert_option(int& delete_original) {
    clear_input_area(display.main_attribute);
    clear_work_area(display.main_attribute);
    set_cursor(0, 3, 0);
    console_write("The source file is an ASCII or TEXT type file.  Your options are:\n");
    console_write("(F1) Export without format change.\n");
    console_write("(F5) Convert to DOS text format and delete the original from the KOV system.\n");
    console_write("(F6) Convert to DOS text format and keep the original in the KOV system.\n");
    console_write("(F8) Exit this utility.\n");
    show_softkeys(checkout_convert_labels);
    const int key = read_fkey(";?@B");
    delete_original = key == scan_f1 + 5 ? 0 : 1;
    if (key == scan_f8) { return -1; }
    if (key == scan_f1) { return 0; }
    return 1;
}

check_out_answers asked_check_out_answers(const output_policy& policy) {
    check_out_answers answers;
    answers.kov_name = ask_kov_file_name;
    answers.not_found = [policy](int attempt, dos_handle directory_file, const std::string& directory) {
        return offer_catalog(attempt, directory_file, directory, policy);
    };
    answers.destination = ask_destination;
    answers.conversion = ask_conversion;
    return answers;
}

operation_end check_out(const output_policy& policy) {
    check_out_request request;
    request.policy = policy;
    const int answer = ask_directory(
        "Please type the name of the source directory. It must contain \r\n"
        "a file called KOVYUF.DIR and the disc must be writable.\r\n",
        request.source_dir, empty_answer::refused);
    if (answer != 0) { return operation_end::left; }
    request.answers = asked_check_out_answers(policy);
    request.before_progress = [] {
        clear_work_area(display.main_attribute);
        set_cursor(0, 2, 0);
    };
    return check_out_file(request);
}

}  // namespace kov
