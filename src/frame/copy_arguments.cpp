// Argument checks shared by the copy commands.
#include "frame/copy_arguments.h"

#include "frame/command_line.h"
#include "platform/dos/dos.h"
#include "platform/dos/host_paths.h"
#include "platform/screen/console.h"
#include "frame/image_argument.h"
#include "ui/process_state.h"
#include "ui/text.h"
#include "ui/screen.h"

namespace kov {

void take_copy_drive(command_args arguments, const std::string& argument, image_use use) {
    std::string drive = argument;
    upcase(drive);
    // Only a letter and ":" is a drive: a longer name ending in ":" is not
    // the drive of its first letter.
    if (drive.size() == 2 && drive[1] == ':' && drive[0] >= 'A' && drive[0] <= 'Z') {
        selected_drive.drive_index = drive[0] - 'A';
        selected_drive.drive_letter = drive[0];
        return;
    }
    if (take_image_drive(argument, use)) { return; }
    // A longer name is a file, and its line says why it is no disc image;
    // a short one is a drive typed wrong.
    if (argument.size() > 2) {
        show_message("Invalid parameter value!\n");
        show_drive_argument_hint(argument, use);
        batch_exit(1);
    }
    usage_error(arguments, "Invalid parameter value!\n",
                as_typed(argument) + " is not a drive: a drive is one letter A to Z and \":\"");
}

void take_copy_directory(std::string& preset, const std::string& argument) {
    // take_preset has already shown the message when it returns false.
    if (!take_preset(preset, argument)) { batch_exit(1); }
    terminate_directory(preset);
}

bool make_copy_destination(const std::string& preset, const char* message, bool quiet) {
    std::string directory = preset;
    if (directory.ends_with('\\') || directory.ends_with('/')) { directory.pop_back(); }
    if (directory.empty() || directory.ends_with(':')) { return true; }  // a drive's current directory
    const dos_path_look look = look_at_dos_path(directory);
    switch (look.state) {
    case dos_path_state::directory:
    case dos_path_state::unknown: return true;  // there, or not a host directory: the copy says
    case dos_path_state::missing:
        if (dos_make_directory(directory) != 0) {
            // Another run may have made it in the meantime: then it is there.
            if (look_at_dos_path(directory).state == dos_path_state::directory) { return true; }
            show_message(std::string(message) + "Cannot make the directory " + directory + ".\n");
            return false;
        }
        if (!quiet) { console_write("Made the directory " + dos_text_with_host_paths(directory) + ".\n"); }
        return true;
    case dos_path_state::missing_directory:
        show_message(std::string(message) + "There is no directory " + look.missing + ".\n");
        return false;
    case dos_path_state::file: show_message(std::string(message) + directory + " is a file, not a directory.\n"); return false;
    case dos_path_state::other: show_message(std::string(message) + directory + " is not a directory.\n"); return false;
    }
    return true;
}

}  // namespace kov
