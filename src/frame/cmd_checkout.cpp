// CHECKOUT / CO: source directory (or a YUF disc: an image file, or a
// floppy drive DOS cannot read), KOV file name, optional destination and
// option arguments (N: export unchanged, S: keep the original); or several
// KOV names and the directory they all go into.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "exchange/check_out.h"
#include "frame/image_argument.h"
#include "platform/host/run_locks.h"
#include "ui/process_state.h"
#include "platform/dos/dos.h"
#include "frame/command_line.h"
#include "ui/operation_status.h"
#include "ui/text.h"
#include "ui/screen.h"
#include "ui/output_record.h"

namespace kov {

namespace {

// The letters an option of CHECKOUT may hold: its own, those that work
// anywhere, and prefixes that join options into one argument (/N/S).
bool checkout_option(const std::string& option) {
    if (option.size() < 2) { return false; }
    for (std::size_t k = 1; k < option.size(); ++k) {
        const char letter = upper_case(option[k]);
        if (letter != 'N' && letter != 'S' && letter != 'Q' && letter != 'W' && letter != '/' && letter != '-') {
            return false;
        }
    }
    return true;
}

// The source as a YUF disc: an image file named in its place, or a floppy
// drive holding one that DOS cannot read. A drive DOS reads stays a
// directory (its KOVYUF.DIR is looked for as ever). A disc that cannot be
// worked on ends the command.
std::optional<check_out_disc> source_disc(const std::string& typed) {
    if (!names_disc_for_directory(typed)) { return std::nullopt; }
    if (!disc_in_drive_usable(selected_drive.drive_index, "The source disc is not YUF-formatted.\n")) { batch_exit(1); }
    return check_out_disc{selected_drive.drive_index, selected_drive.drive_letter};
}

operation_end check_out_named(const std::string& directory, const std::optional<check_out_disc>& disc,
                              const std::string& name, const std::string& destination, bool convert_text,
                              bool delete_source) {
    std::string kov_name;
    if (!take_preset(kov_name, name)) { return operation_end::failed; }
    check_out_request request;
    request.source_dir = directory;
    request.disc = disc;
    request.answers = given_check_out_answers(kov_name, destination, convert_text, delete_source);
    request.policy = output;
    return check_out_file(request);
}

}  // namespace

int command_checkout(command_args arguments) {
    bool convert_text = true;
    bool delete_source = true;
    // A lone "-" is a name (standard output as the destination), not an option.
    std::vector<std::string> names;
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!option_at(arguments, i) || argument == "-") {
            names.push_back(argument);
            continue;
        }
        if (!checkout_option(argument)) {
            usage_error(arguments, "Invalid parameter value!\n", not_an_option("CO", argument));
        }
        for (const char letter : argument.substr(1)) {
            if (upper_case(letter) == 'N') { convert_text = false; }
            if (upper_case(letter) == 'S') { delete_source = false; }
        }
    }
    if (arguments.size() < 4 || names.size() < 2) {
        usage_error(arguments, "Missing parameter!\n",
                    names.empty() ? "CO needs a directory and a KOV file name"
                                  : "CO needs a KOV file name after " + as_typed(names[0]));
    }
    // A run that may purge an entry on a disc holds its image for writing
    // from the first drive check on.
    if (delete_source) { lock_images_for_writing(); }
    const std::optional<check_out_disc> disc = source_disc(names[0]);
    std::string directory = disc ? std::string(1, disc->drive_letter) + ":" : names[0];
    terminate_directory(directory);
    // dir name [dest]; or dir name name... dest, a directory they all go into.
    const std::span<const std::string> kov_names(names.data() + 1, names.size() <= 3 ? 1 : names.size() - 2);
    if (kov_names.size() > 1) {
        const std::string& destination = names.back();
        const std::string probe = destination + std::string(last_char(destination) == '\\' ? "." : "\\.");
        if (!dos_exists(probe)) {
            usage_error(arguments, "Invalid parameter value!\n",
                        "With " + std::to_string(kov_names.size()) + " KOV names the destination " +
                            as_typed(destination) + " must be a directory");
        }
    }
    std::string source_dir;
    if (!take_preset(source_dir, directory)) { batch_exit(1); }
    std::string destination = "\r";  // the source directory (from a disc: the current one)
    if (names.size() > 2 && !take_preset(destination, names.back())) { batch_exit(1); }
    batch_wait(arguments);
    if (kov_names.size() == 1) {
        batch_exit(
            exit_code(check_out_named(source_dir, disc, kov_names[0], destination, convert_text, delete_source)));
    }
    int failed = 0;
    name_rounds rounds;
    for (const std::string& name : kov_names) {
        failed |= exit_code(check_out_named(source_dir, disc, name, destination, convert_text, delete_source));
        failed |= rounds.next();
        if (delete_source) { lock_images_for_writing(); }  // each round is an operation of its own
    }
    return failed;
}

}  // namespace kov
