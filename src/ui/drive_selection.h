// The drive chosen by the drive prompt or the command line: a plain record
// that the prompts, the copies and the catalog hand about without the
// process-wide records around it.
#pragma once

namespace kov {

struct drive_selection {
    int drive_index = 0;  // DOS drive number, 0 = A:
    char drive_letter = 'A';
    int selected_drive_kind = 0;
};

}  // namespace kov
