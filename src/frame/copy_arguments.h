// Argument checks shared by the copy commands YUF2DOS, DOS2YUF and DOS2DOS.
#pragma once

#include <string>

#include "frame/command_line.h"

namespace kov {

// A drive argument (letter and ":", any case, or a disc image file that
// goes into a floppy drive) into drive_index and drive_letter;
// "Invalid parameter value!", a line that names it, and exit 1 otherwise.
void take_copy_drive(command_args arguments, const std::string& argument);
// A directory argument into its preset, terminated with "\" unless it ends
// with "\" or ":"; exit 1 when it is longer than a preset holds.
void take_copy_directory(std::string& preset, const std::string& argument);

}  // namespace kov
