// The start drive and directory of the run.
#include "disc/start_directory.h"

#include <string>

#include "platform/dos/dos.h"
#include "ui/process_state.h"

namespace kov {

void record_start_dir() {
    start_place.start_drive = dos_get_current_drive();
    std::string current;
    // DOS gives the directory without drive and leading backslash.
    start_place.start_directory = dos_get_current_dir(start_place.start_drive, current) ? "\\" + current : "\\";
}

void restore_start_dir() {
    dos_select_disk(start_place.start_drive);
    dos_change_dir(start_place.start_directory);  // a failure is ignored
}

}  // namespace kov
