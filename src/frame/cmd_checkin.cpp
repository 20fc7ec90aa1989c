// CHECKIN / CI: DOS file, optional destination directory, options; or
// several files and the directory they go into. In place of the directory
// a YUF disc: an image file, or a floppy drive A: or B: that holds a disc
// DOS cannot read (one DOS reads is a directory as before).
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/check_in.h"
#include "exchange/check_in_disc.h"
#include "frame/command_line.h"
#include "frame/drive_hints.h"
#include "frame/image_argument.h"
#include "platform/host/run_locks.h"
#include "ui/process_state.h"
#include "subsystem/directory_problem.h"
#include "platform/dos/dos.h"
#include "ui/operation_status.h"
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

// What the options of a command line give a check-in.
struct checkin_options {
    checkin_file_type file_type;
    std::string kov_name;  // 10 characters, blank-padded; empty: the name derived from the file
    bool replace_existing = false;
};

// One option argument; i may move past the arguments it consumes.
void take_option(command_args arguments, std::size_t& i, checkin_options& options) {
    const std::string& typed = arguments[i];
    if (typed.size() < 2) { usage_error(arguments, "Invalid parameter value!\n", not_an_option("CI", typed)); }
    const std::string word = option_word(typed);
    switch (word[0]) {
        case 'A': options.file_type.type = type_ascii; break;
        case 'B': options.file_type.type = type_bin; break;
        case 'C': options.file_type.type = type_code; break;
        case 'D':
            if (word == "DATA") {
                options.file_type.type = type_data;
                break;
            }
            options.file_type.type = type_bdat;
            options.file_type.record_bytes = 256;
            if (i + 1 < arguments.size()) {
                const std::string& size = arguments[++i];
                options.file_type.record_bytes = parse_decimal(size);
                if (options.file_type.record_bytes == 0) {
                    usage_error(arguments, "Invalid parameter value!\n",
                                size + " is not a record size: /D takes a number of bytes, 1 to 65535");
                }
            }
            break;
        case 'N':
            if (typed.size() > 2) {
                // The name exactly as typed, case kept.
                options.kov_name = typed.substr(2, kov_name_size);
                options.kov_name.resize(kov_name_size, ' ');
            }
            break;
        case 'P': options.file_type.type = type_prog; break;
        case 'Q': break;  // quiet: taken by the frame
        case 'W': break;  // wait: taken by batch_wait
        case 'R': options.replace_existing = true; break;
        case 'S': {
            options.file_type.type = type_systm;
            if (i + 2 >= arguments.size()) {
                usage_error(arguments, "Missing parameter!\n", typed + " needs a load and an execution address (hexadecimal)");
            }
            options.file_type.load = take_address(arguments, i);
            options.file_type.exec = take_address(arguments, i);
            break;
        }
        case 'T': options.file_type.type = word == "TEXT" ? type_text : type_dos_text; break;
        case 'U': options.file_type.type = type_morvo; break;
        default: usage_error(arguments, "Invalid parameter value!\n", not_an_option("CI", typed));
    }
}

// The source file named, opened and measured; false after the message.
bool take_source(const std::string& file, checkin_source& source) {
    std::string path;
    if (!take_preset(path, file)) { return false; }
    if (!open_checkin_source(path, source)) {
        show_message("Cannot access " + path + ".\n");
        return false;
    }
    return measure_checkin_source(source);
}

// One file checked in by the options.
operation_end check_in_named(const std::string& file, const std::string& dest_dir, const checkin_options& options) {
    checkin_request request;
    request.policy = output;
    if (!take_source(file, request.source)) { return operation_end::failed; }
    request.dest_dir = dest_dir;
    request.answers = given_checkin_answers(options.file_type, options.kov_name, options.replace_existing);
    return check_in_file(request);
}

// One file checked in onto the disc of selected_drive.
operation_end check_in_onto_disc(const std::string& file, const checkin_options& options) {
    lock_images_for_writing();  // each file is an operation of its own: the image is opened anew
    checkin_disc_request request;
    request.policy = output;
    if (!take_source(file, request.source)) { return operation_end::failed; }
    request.drive_index = selected_drive.drive_index;
    request.drive_letter = selected_drive.drive_letter;
    request.answers = given_checkin_answers(options.file_type, options.kov_name, options.replace_existing);
    const operation_end end = check_in_to_disc(request);
    if (end == operation_end::failed) { show_write_protect_hint(); }
    return end;
}

// Whether a directory of that name is there: its "." entry is.
bool directory_exists(const std::string& directory) {
    return dos_exists(directory + std::string(last_char(directory) == '\\' ? "." : "\\."));
}

}  // namespace

int command_checkin(command_args arguments) {
    lock_images_for_writing();  // a disc named as the destination: before its drive checks open it
    checkin_options options;
    // The names (the file, then the directory) and the options, which may
    // stand anywhere after the command word; an option acts as it is met.
    std::vector<std::string> names;
    bool options_given = false;
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        if (option_at(arguments, i)) {
            take_option(arguments, i, options);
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
    if (files.size() > 1 && !options.kov_name.empty()) {
        usage_error(arguments, "Invalid parameter value!\n",
                    "/N names one KOV file: it cannot be given with " + std::to_string(files.size()) + " files");
    }

    std::string dest_dir = "\r";  // the source file's own directory
    const bool onto_disc = names.size() >= 2 && names_disc_for_directory(names.back());
    if (onto_disc && !options_given) {
        usage_error(arguments, "Invalid parameter value!\n",
                    "CI needs a type option after " + as_typed(names.back()) + " (" + std::string(type_options) + ")");
    }
    if (names.size() >= 2 && !onto_disc) {
        const std::string& directory = names.back();
        if (!directory_exists(directory)) {
            show_message("Invalid destination directory!\n" + directory_named_file_problem(directory));
            batch_exit(1);
        }
        if (!take_preset(dest_dir, directory)) { batch_exit(1); }
        terminate_directory(dest_dir);
        if (!options_given) {
            usage_error(arguments, "Invalid parameter value!\n",
                        "CI needs a type option after " + as_typed(directory) + " (" + std::string(type_options) + ")");
        }
    }
    if (options.file_type.type == 0) {
        usage_error(arguments, "File type was not specified!\n",
                    "CI needs a type option (" + std::string(type_options) + ")");
    }

    batch_wait(arguments);
    const auto one = [&](const std::string& file) {
        return onto_disc ? check_in_onto_disc(file, options) : check_in_named(file, dest_dir, options);
    };
    if (onto_disc && !disc_in_drive_usable(selected_drive.drive_index, "The destination disc is not YUF-formatted!\n")) { return 1; }
    if (files.size() == 1) { batch_exit(exit_code(one(files[0]))); }
    int failed = 0;
    name_rounds rounds;
    for (const std::string& file : files) {
        failed |= exit_code(one(file));
        failed |= rounds.next();
    }
    return failed;
}

}  // namespace kov
