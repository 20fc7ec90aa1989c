// Host paths typed on the command line: an argument that begins with "/" may
// be a Unix absolute path rather than an option.
#pragma once

#include <string>
#include <string_view>

namespace kov {

// Whether a text beginning with "/" names a host path: it has a further "/"
// and not only single letters between its slashes ("/backup/kov", "/data/",
// whether there or not; "/N/S" is no path), or the host has an entry of
// exactly that spelling (no case folding; a symbolic link counts).
bool is_host_path(std::string_view path);

// The first directory on the way to a host path (its last name left out)
// that is not an existing directory as the DOS lookup finds it (exact
// spelling first, then without regard to case); empty when every one is.
std::string missing_host_directory(std::string_view path);

// The DOS spelling of a host absolute path: "C:" followed by the path while
// C: is the host root, otherwise the path on the drive whose host directory
// holds it (the deepest such drive), as "X:/rest". Empty when no drive of
// this machine reaches it.
std::string dos_path_of_host_path(std::string_view path);

// A message's text with every DOS path written the Unix way on a directory
// drive ("C:/srv/work/KOVYUF.DIR", as a Unix path typed on the command line
// becomes) shown as the host names it ("/srv/work/KOVYUF.DIR"). A path
// begins at the start of the text or after a blank, a quote or "(".
std::string dos_text_with_host_paths(std::string_view text);

// The host path that a DOS path names on a drive that is a host directory
// (the last name need not exist); empty when the path does not lead there
// (a floppy drive holding a disc image or none, a missing directory, a way
// out of the drive's root). Raises no critical error.
std::string host_path_of_dos_path(std::string_view dos_path);

// What a DOS path names, for the line that says why an argument cannot be
// used. Only a directory drive is looked at (no critical error is raised);
// on any other drive the state is `unknown`.
enum class dos_path_state {
    unknown,            // not on a directory drive, or a way out of its root
    missing_directory,  // a directory on the way is not there (`missing` names it as typed)
    missing,            // the directories are there, the last name is not
    directory,
    file,               // a regular file
    other,              // a device, FIFO or socket
};
struct dos_path_look {
    dos_path_state state = dos_path_state::unknown;
    std::string missing;  // the first directory that is not there, as typed
    std::string host;     // the host path, when the state is missing, directory, file or other
};
dos_path_look look_at_dos_path(std::string_view dos_path);

}  // namespace kov
