// Argument checks shared by the copy commands YUF2DOS, DOS2YUF, YUF2YUF and DOS2DOS.
#pragma once

#include <string>

#include "frame/command_line.h"
#include "frame/image_argument.h"

namespace kov {

// A drive argument (letter and ":", any case, or a disc image file that
// goes into a floppy drive; with existing_or_new also a new one made by its
// extension) into drive_index and drive_letter; "Invalid parameter value!",
// a line that names it, and exit 1 otherwise.
void take_copy_drive(command_args arguments, const std::string& argument, image_use use = image_use::existing);
// A directory argument into its preset, terminated with "\" unless it ends
// with "\" or ":"; exit 1 when it is longer than a preset holds.
void take_copy_directory(std::string& preset, const std::string& argument);

// The destination directory of YUF2DOS and DOS2DOS (a preset ending with "\"
// or ":"): one that is not there is made when its parent is (the last name
// only, as cp -r does), and said so unless `quiet`; one that is a file, or
// whose parent is missing, is refused with `message` and a line naming it.
// False after the message.
bool make_copy_destination(const std::string& preset, const char* message, bool quiet);

}  // namespace kov
