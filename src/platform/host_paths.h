// Host paths typed on the command line: an argument that begins with "/" may
// be a Unix absolute path rather than an option.
#pragma once

#include <string>
#include <string_view>

namespace kov {

// Whether a text beginning with "/" names a host path: the host has an entry
// of exactly that spelling (no case folding; a symbolic link counts as an
// entry), or its first component names an existing host directory.
bool is_host_path(std::string_view path);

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
