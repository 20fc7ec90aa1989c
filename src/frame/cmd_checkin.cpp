// CHECKIN / CI: DOS file, optional destination directory, options.
#include <algorithm>
#include <string>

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

[[noreturn]] void fail(const char* message) {
    show_message(message);
    batch_exit(1);
}

// The option text after its prefix, upper-cased.
std::string option_word(const std::string& argument) {
    std::string word = argument.substr(1);
    upcase(word);
    return word;
}

// The argument after option i, which the option consumes.
const std::string& next_argument(command_args arguments, std::size_t& i) {
    if (i + 1 >= arguments.size()) { fail("Missing parameter!\n"); }
    return arguments[++i];
}

std::uint32_t take_address(command_args arguments, std::size_t& i) {
    std::string text = next_argument(arguments, i);
    const std::uint32_t value = parse_hex32(text);
    if (value == 0) { fail("Invalid parameter value!\n"); }
    return value;
}

// One option argument; i may move past the arguments it consumes.
void take_option(command_args arguments, std::size_t& i) {
    const std::string& typed = arguments[i];
    if (typed.size() < 2 || !is_option(typed)) { fail("Invalid parameter value!\n"); }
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
                presets.record_size = parse_decimal(arguments[++i]);
                if (presets.record_size == 0) { fail("Invalid parameter value!\n"); }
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
            if (i + 2 >= arguments.size()) { fail("Missing parameter!\n"); }
            presets.load_address = take_address(arguments, i);
            presets.exec_address = take_address(arguments, i);
            break;
        }
        case 'T': presets.checkin_type = word == "TEXT" ? type_text : type_dos_text; break;
        case 'U': presets.checkin_type = type_morvo; break;
        default: fail("Invalid parameter value!\n");
    }
}

}  // namespace

void command_checkin(command_args arguments) {
    if (arguments.size() < 4) { fail("Missing parameter!\n"); }
    if (!take_preset(presets.source_file, arguments[2])) { batch_exit(1); }

    std::size_t first_option = 3;
    if (is_option(arguments[3])) {
        presets.dest_dir = "\r";  // the source file's own directory
    } else {
        // The directory exists when its "." entry does.
        const std::string probe = arguments[3] + std::string(last_char(arguments[3]) == '\\' ? "." : "\\.");
        if (!dos_exists(probe)) { fail("Invalid destination directory!\n"); }
        if (!take_preset(presets.dest_dir, arguments[3])) { batch_exit(1); }
        terminate_directory(presets.dest_dir);
        if (arguments.size() < 5) { fail("Invalid parameter value!\n"); }
        first_option = 4;
    }

    presets.load_address = 0;
    presets.exec_address = 0;
    presets.checkin_type = 0;
    presets.replace_existing = 0;
    presets.checkin_name.fill('\0');
    for (std::size_t i = first_option; i < arguments.size(); ++i) { take_option(arguments, i); }
    if (presets.checkin_type == 0) { fail("File type was not specified!\n"); }

    batch_wait(arguments);
    batch_exit(check_in(output) != operation_ok ? 1 : 0);
}

}  // namespace kov
