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

// The host path that a DOS path names on a drive that is a host directory
// (the last name need not exist); empty when the path does not lead there
// (a floppy drive holding a disc image or none, a missing directory, a way
// out of the drive's root). Raises no critical error.
std::string host_path_of_dos_path(std::string_view dos_path);

}  // namespace kov
