// A disc image named where a command expects a drive (YUFCAT disc.imd,
// Y2D disc.imd work): the image goes into a floppy drive and the command
// runs on that drive, as if --drive had put it there.
#pragma once

#include <string>

namespace kov {

enum class image_use {
    existing,         // an image file that exists
    existing_or_new,  // or a new file that INITIALIZE makes (by its extension)
};

// When `argument` names a disc image file on a drive that is a host
// directory, puts it into the floppy drive that already holds it or else the
// first one (A:, then B:) that --drive left free, and sets drive_index and
// drive_letter to that drive; true. False, with nothing changed, when the
// argument names no such file. When no floppy drive is free: a message and
// exit 1.
bool take_image_drive(const std::string& argument, image_use use);

// The line after "Invalid parameter value!" for a drive argument that names
// no drive and no disc image of a kind the drives take: the argument and
// why (a directory on its way or the file is not there, a directory, a FAT
// image, a file of no kind of image, an extension INIT cannot make). One or
// two characters are a drive typed wrong, and get no line.
void show_drive_argument_hint(const std::string& argument, image_use use);

}  // namespace kov
