// CHECKOUT / CO: source directory, KOV file name, optional destination and
// option arguments (N: export unchanged, S: keep the original); or several
// KOV names and the directory they all go into.
#include <span>
#include <string>
#include <vector>

#include "exchange/check_out.h"
#include "platform/dos/dos.h"
#include "frame/command_line.h"
#include "ui/operation_status.h"
#include "ui/process_state.h"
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

}  // namespace

int command_checkout(command_args arguments) {
    presets.convert_text = 1;
    presets.delete_source = 1;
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
            if (upper_case(letter) == 'N') { presets.convert_text = 0; }
            if (upper_case(letter) == 'S') { presets.delete_source = 0; }
        }
    }
    if (arguments.size() < 4 || names.size() < 2) {
        usage_error(arguments, "Missing parameter!\n",
                    names.empty() ? "CO needs a directory and a KOV file name"
                                  : "CO needs a KOV file name after " + as_typed(names[0]));
    }
    std::string directory = names[0];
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
    if (!take_preset(presets.source_dir, directory)) { return 1; }
    presets.dest_dir.assign(1, '\r');  // "\r": the source directory
    if (names.size() > 2 && !take_preset(presets.dest_dir, names.back())) { return 1; }
    batch_wait(arguments);
    if (kov_names.size() == 1) {
        if (!take_preset(presets.kov_name, kov_names[0])) { return 1; }
        return check_out(output) != operation_ok ? 1 : 0;
    }
    const preset_values parsed = presets;
    int failed = 0;
    name_rounds rounds;
    for (const std::string& name : kov_names) {
        presets = parsed;
        failed |= !take_preset(presets.kov_name, name) || check_out(output) != operation_ok ? 1 : 0;
        failed |= rounds.next();
    }
    return failed;
}

}  // namespace kov
