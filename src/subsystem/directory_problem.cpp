// The reason line after a message about a directory's KOVYUF.DIR, from what
// the host has at its path.
#include "subsystem/directory_problem.h"

#include "platform/dos/host_paths.h"
#include "subsystem/directory_file.h"

namespace kov {

namespace {

// Why a DOS call failed, in the words of its error code.
std::string dos_error_words(dos_error error) {
    switch (error) {
    case dos_error::file_not_found:
    case dos_error::path_not_found: return "it does not exist";
    case dos_error::access_denied: return "access denied";
    case dos_error::write_protected: return "the disc is write-protected";
    case dos_error::not_ready: return "the drive is not ready";
    default: return "DOS error " + std::to_string(static_cast<int>(error));
    }
}

}  // namespace

std::string directory_file_problem(const std::string& directory, dos_error error, bool opened,
                                   directory_file_use use) {
    const std::string path = directory + kov_directory_name;
    const dos_path_look look = look_at_dos_path(path);
    switch (look.state) {
    case dos_path_state::missing_directory:
        // A file named where the directory was meant (a typing slip, or an
        // image file that was no image) is said to be one.
        if (look_at_dos_path(look.missing).state == dos_path_state::file) {
            return look.missing + " is a file, not a directory.\n";
        }
        return "There is no directory " + look.missing + ".\n";
    case dos_path_state::missing:
        return "There is no " + std::string(kov_directory_name) + " in " + directory +
               ": it is not a KOV directory.\n";
    case dos_path_state::directory:
    case dos_path_state::other: return path + " is not a file.\n";
    case dos_path_state::file:
        if (opened) { return path + " is too short for a directory file: it holds no volume label.\n"; }
        return path + " cannot be opened for " + (use == directory_file_use::write ? "writing" : "reading") + " (" +
               dos_error_words(error) + ").\n";
    case dos_path_state::unknown: break;
    }
    return {};
}

}  // namespace kov
