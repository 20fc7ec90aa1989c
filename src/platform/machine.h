// The emulated machine: which drive holds what.
//
// The user describes the machine with options given anywhere on the line
// (--drive X=PATH, --floppies N, --free X=BYTES, --json, --map, --status),
// up to a "--" that ends them. The platform takes them out of the argument
// list before the program sees its arguments.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
    // --json: command-line YUFCAT and VERIFY print one JSON document instead
    // of their listing. --map: command-line YUFCAT of a YUF disc draws the
    // disc's sectors after the listing. The two never come together.
    bool json = false;
    bool map = false;
    // --status: command-line VERIFY exits 2 when it found a problem that it
    // did not repair (as fsck tells its findings), instead of 0.
    bool status = false;
    // Written data and renames are forced to the host's disc (fsync) before a
    // step counts as done. Only the fuzz targets turn this off: their inputs
    // live in a scratch directory that no crash needs to find intact.
    bool durable = true;
    // Directory listings are kept current from the host's change notices
    // (inotify) between lookups. A run of one command does without: the
    // kernel's teardown of the notices at exit costs more than reading a
    // directory again when a name is looked up without regard to case.
    bool watch_directories = true;
};

// The machine of this run (defaults until set up).
machine_config& machine();

// Takes the machine options from anywhere in argv up to a "--", which is
// dropped (the words after it are the command's, even those that begin with
// "--"). Returns the remaining arguments in their order (program name first),
// with --help and --version, which the program answers itself, moved to
// the front. On a bad or unknown option returns std::nullopt and puts a
// clear one-line message (without line end) into `error`.
std::optional<std::vector<std::string>> take_machine_options(const std::vector<std::string>& args,
                                                             std::string& error);

// Sets up the emulated DOS for the configured machine: drive table, the start
// drive (C:) and its current directory (the host working directory).
// Tests call it again after changing machine().
void machine_reset();

// The text that --help shows for the machine options.
const char* machine_options_help();

// BIOS equipment list (int 11h) for the configured machine.
std::uint16_t bios_equipment_list();

// What a floppy drive holds, for the DOS drive services.
enum class floppy_content { empty, host_directory, image, device };
floppy_content floppy_drive_content(int drive);

// Media descriptor byte of a DOS disc image in a floppy drive (from its boot
// sector), or -1 when the image is not a DOS disc (or is blank). Implemented
// by the disc-image backend.
int floppy_image_dos_media(int drive);

// Whether a host file opens as a disc image in a floppy drive: a regular
// file with the mark of IMD, EDSK, CPCEMU DSK or LDBS, the size of a flat YUF
// disc, or in a format libdsk only reads. Implemented by the disc-image
// backend.
bool machine_looks_like_image(const std::string& host_path);
// Whether a host path is free for a new disc image: nothing of that name
// exists, its directory does, and its extension names a kind of image
// (.imd, .dsk, .ldbs, .img, .raw).
bool machine_could_make_image(const std::string& host_path);

// Ends an operation: every disc image opened since the last call is saved
// (atomically) and closed, so the user may change discs between operations.
// Returns 0, or -1 after a failed save was reported on standard error.
int machine_end_operation();

}  // namespace kov
