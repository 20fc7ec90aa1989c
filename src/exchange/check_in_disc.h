// Check-in straight onto a YUF disc: one DOS file becomes a file of the
// disc, with no KOV directory in between.
#pragma once

#include "exchange/check_in.h"

namespace kov {

// One check-in onto the YUF disc in a floppy drive (an image or a device);
// the same source, answers and policy as a check-in into a directory.
struct checkin_disc_request {
    checkin_source source;
    int drive_index = 0;
    char drive_letter = 'A';
    checkin_answers answers;
    output_policy policy;
};

// Puts the source (its file is closed at the end) after the last file of
// the disc and its entry into the first free slot of the directory (a KOV
// file of the same name, when replaced, is purged: its sectors stay where
// they are). Other files' sectors are never written; the file's sectors go
// before the directory sector that names them. Refused, with nothing
// written, on a write-protected disc, a disc without room after its last
// file, a full directory or a name taken that is not to be replaced. The
// caller has called lock_images_for_writing before any drive check.
operation_end check_in_to_disc(checkin_disc_request& request);

}  // namespace kov
