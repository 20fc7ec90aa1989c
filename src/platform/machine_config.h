// The machine of this run as its options describe it: which drive holds
// what, and the few settings of the emulation. The rooms of the platform
// read it; machine.h fills it from the command line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kov {

inline constexpr int max_drives = 16;  // A: .. P:

struct machine_config {
    // Host path mapped to each drive letter; empty when not mapped. For A: and
    // B: a path may be a host directory, a disc image file or a floppy device;
    // any other letter maps a host directory. C: defaults to the host root.
    std::array<std::string, max_drives> drive_path{};
    int floppies = 2;  // built-in floppy drives in the BIOS equipment list
    // The menu's terminal shows no colour (NO_COLOR, or a terminal type
    // without colours); set for the menu at start. The display stays an 80x25
    // colour one with its two pages, so the help pages stay; only the
    // attributes the frame chooses follow it.
    bool colourless_terminal = false;
    std::array<std::optional<std::uint64_t>, max_drives> free_limit{};  // --free
    // Written data and renames are forced to the host's disc (fsync) before a
    // step counts as done. Only the fuzz targets turn this off: their inputs
    // live in a scratch directory that no crash needs to find intact.
    bool durable = true;
    // Directory listings are kept current from the host's change notices
    // (inotify) between lookups. A run of one command does without: the
    // kernel's teardown of the notices at exit costs more than reading a
    // directory again when a name is looked up without regard to case.
    bool watch_directories = true;
    // The host working directory as the options found it at start-up: the
    // one relative names lie in for the whole run, also when a later look
    // at it fails (it was removed meanwhile: names in it are then missing).
    std::string working_directory;
};

// The machine of this run (defaults until set up).
machine_config& machine();


// Whether the machine has drive `drive` (0 = A:): A: and B: as the floppy
// count or a mapping give them, C: always, any other letter when mapped.
bool machine_has_drive(int drive);

}  // namespace kov
