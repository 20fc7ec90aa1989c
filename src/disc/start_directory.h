// The DOS drive and directory current when the program started: recorded
// once, and put back after every operation and every helper that changes
// the current drive or directory.
#pragma once

namespace kov {

// start_drive and start_directory from the current DOS drive and directory.
void record_start_dir();
// Selects start_drive and changes into start_directory (a failure is ignored).
void restore_start_dir();

}  // namespace kov
