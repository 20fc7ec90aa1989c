// Why a directory's KOVYUF.DIR could not be used: the line every command
// prints after its own message about it.
#pragma once

#include <string>

#include "platform/dos/dos.h"

namespace kov {

// What the command wanted of the file: check-out and pack change it, the
// catalog and verify's front end open it to read.
enum class directory_file_use { read, write };

// No such directory (or a file where it was meant), no directory file in
// it, a directory file that is not a file, or why it could not be opened for
// `use` (`error`, the DOS error of the failed call) or, once `opened`, why
// its label could not be read.
// "" when nothing is known (a drive that holds a disc, not a directory).
std::string directory_file_problem(const std::string& directory, dos_error error, bool opened,
                                   directory_file_use use);

}  // namespace kov
