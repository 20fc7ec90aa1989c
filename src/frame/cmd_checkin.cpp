// CHECKIN / CI: DOS file, optional destination directory, options; or
// several files and the directory they go into.
#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/check_in.h"
#include "frame/command_line.h"
#include "platform/dos/dos.h"
#include "ui/operation_status.h"
#include "ui/process_state.h"
#include "ui/text.h"
#include "ui/screen.h"
#include "volume/yuf_volume.h"
#include "ui/output_record.h"

namespace kov {

namespace {

constexpr std::string_view type_options = "/A /B /C /D /DATA /P /S /T /TEXT /U";

// The option text after its prefix, upper-cased.
std::string option_word(const std::string& argument) {
    std::string word = argument.substr(1);
    upcase(word);
    return word;
}

std::uint32_t take_address(command_args arguments, std::size_t& i) {
    const std::string& typed = arguments[++i];
    std::string text = typed;
    const std::uint32_t value = parse_hex32(text);
    if (value == 0) {
        usage_error(arguments, "Invalid parameter value!\n",
                    typed + " is not an address: /S takes two hexadecimal addresses, neither of them 0");
    }
    return value;
}

// One option argument; i may move past the arguments it consumes.
void take_option(command_args arguments, std::size_t& i) {
    const std::string& typed = arguments[i];
    if (typed.size() < 2) { usage_error(arguments, "Invalid parameter value!\n", not_an_option("CI", typed)); }
    const std::string word = option_word(typed);
    switch (word[0]) {
        case 'A': presets.checkin_type = type_ascii; break;
        case 'B': presets.checkin_type = type_bin; break;
        case 'C': presets.checkin_type = type_code; break;
        case 'D':
            if (word == "DATA") {
                presets.checkin_type = type_data;
                break;
            }
            presets.checkin_type = type_bdat;
            presets.record_size = 256;
            if (i + 1 < arguments.size()) {
                const std::string& size = arguments[++i];
                presets.record_size = parse_decimal(size);
                if (presets.record_size == 0) {
                    usage_error(arguments, "Invalid parameter value!\n",
                                size + " is not a record size: /D takes a number of bytes, 1 to 65535");
                }
            }
            break;
        case 'N':
            if (typed.size() > 2) {
                // The name exactly as typed, case kept.
                const std::string name = typed.substr(2, kov_name_size);
                presets.checkin_name.fill(' ');
                std::copy(name.begin(), name.end(), presets.checkin_name.begin());
            }
            break;
        case 'P': presets.checkin_type = type_prog; break;
        case 'Q': break;  // quiet: taken by the frame
        case 'W': break;  // wait: taken by batch_wait
        case 'R': presets.replace_existing = 1; break;
        case 'S': {
            presets.checkin_type = type_systm;
            if (i + 2 >= arguments.size()) {
                usage_error(arguments, "Missing parameter!\n", typed + " needs a load and an execution address (hexadecimal)");
            }
            presets.load_address = take_address(arguments, i);
            presets.exec_address = take_address(arguments, i);
            break;
        }
        case 'T': presets.checkin_type = word == "TEXT" ? type_text : type_dos_text; break;
        case 'U': presets.checkin_type = type_morvo; break;
        default: usage_error(arguments, "Invalid parameter value!\n", not_an_option("CI", typed));
    }
}

}  // namespace

int command_checkin(command_args arguments) {
    presets.load_address = 0;
    presets.exec_address = 0;
    presets.checkin_type = 0;
    presets.replace_existing = 0;
    presets.checkin_name.fill('\0');
    // The names (the file, then the directory) and the options, which may
    // stand anywhere after the command word; an option acts as it is met.
    std::vector<std::string> names;
    bool options_given = false;
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        if (option_at(arguments, i)) {
            take_option(arguments, i);
            options_given = true;
        } else {
            names.push_back(arguments[i]);
        }
    }
    if (arguments.size() < 4) {
        usage_error(arguments, "Missing parameter!\n",
                    names.empty() ? "CI needs a file name"
                                  : "CI needs a type option after " + as_typed(names[0]) + " (" + std::string(type_options) + ")");
    }
    if (names.empty()) { usage_error(arguments, "Missing parameter!\n", "CI needs a file name"); }
    // One name is the file, checked in where it is; more are files checked
    // in, each in turn, into the last, a directory (as cp copies).
    const std::span<const std::string> files(names.data(), names.size() == 1 ? 1 : names.size() - 1);
    if (files.size() > 1 && presets.checkin_name[0] != '\0') {
        usage_error(arguments, "Invalid parameter value!\n",
                    "/N names one KOV file: it cannot be given with " + std::to_string(files.size()) + " files");
    }

    if (names.size() < 2) {
        presets.dest_dir = "\r";  // the source file's own directory
    } else {
        // The directory exists when its "." entry does.
        const std::string& directory = names.back();
        const std::string probe = directory + std::string(last_char(directory) == '\\' ? "." : "\\.");
        if (!dos_exists(probe)) {
            show_message("Invalid destination directory!\n");
            return 1;
        }
        if (!take_preset(presets.dest_dir, directory)) { return 1; }
        terminate_directory(presets.dest_dir);
        if (!options_given) {
            usage_error(arguments, "Invalid parameter value!\n",
                        "CI needs a type option after " + as_typed(directory) + " (" + std::string(type_options) + ")");
        }
    }
    if (presets.checkin_type == 0) {
        usage_error(arguments, "File type was not specified!\n",
                    "CI needs a type option (" + std::string(type_options) + ")");
    }

    batch_wait(arguments);
    if (files.size() == 1) {
        if (!take_preset(presets.source_file, files[0])) { return 1; }
        return check_in(output) != operation_ok ? 1 : 0;
    }
    const preset_values parsed = presets;
    int failed = 0;
    name_rounds rounds;
    for (const std::string& file : files) {
        presets = parsed;
        failed |= !take_preset(presets.source_file, file) || check_in(output) != operation_ok ? 1 : 0;
        failed |= rounds.next();
    }
    return failed;
}

}  // namespace kov
