// A disc image named where a command expects a drive (YUFCAT disc.imd,
// Y2D disc.imd work): the image goes into a floppy drive and the command
// runs on that drive, as if --drive had put it there.
#pragma once

#include <string>
#include <string_view>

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

// Where a command takes a KOV directory and may take a YUF disc instead
// (CO's source, CI's destination): whether `typed` names a disc, an image
// file (put into a floppy drive as take_image_drive puts it) or A: or B:
// holding an image or a device that DOS cannot read. An existing directory
// stays one: a KOV directory may be made in any, a folder of flux stream
// files too. Sets selected_drive when it names a disc.
bool names_disc_for_directory(const std::string& typed);
// Whether the disc in floppy drive `drive` is one to work on: false after
// the message when DOS reads it (then `not_yuf` and the FAT hint), the drive
// is empty, or its image was refused when it was opened (said why).
bool disc_in_drive_usable(int drive, std::string_view not_yuf);

}  // namespace kov
