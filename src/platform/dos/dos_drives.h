// Inside the emulated DOS: the drive table and the mapping of DOS paths onto
// host paths. Only the platform's DOS files use this; everything above calls
// platform/dos/dos.h.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "platform/dos/dos_errors.h"
#include "platform/machine_config.h"

namespace kov::dos_internal {

// Where a drive's files come from.
enum class drive_medium {
    none,       // not a drive of this machine
    directory,  // a host directory: the DOS files live there
    empty,      // a floppy drive without a disc
    foreign,    // a floppy drive holding a disc image or a device
};

struct drive_state {
    std::vector<std::string> current_dir;  // host names below the drive root
};

struct dos_machine {
    bool ready = false;
    int current_drive = 2;
    std::array<drive_state, max_drives> drives{};
    critical_error_handler on_critical_error = nullptr;
    dos_error last_error = dos_error::none;
    unsigned file_mode_mask = 022;  // the host umask, applied to new files
};

dos_machine& state();               // set up by machine_reset on first use
void reset_dos_machine();           // drive table afresh (machine_reset)
void close_all_handles();
void forget_readonly_failure();    // dos_take_readonly_failure() empty again

inline bool drive_exists(int drive) { return machine_has_drive(drive); }
drive_medium medium_of(int drive);
std::string drive_root(int drive);  // host directory of a directory drive

// Raises the critical error (int 24h): the installed handler records it.
void raise_critical(int code);
// Makes sure the drive's files can be reached; otherwise raises the critical
// error that DOS would meet and returns the DOS error of the failed call.
dos_error check_drive_access(int drive);

// A DOS path resolved onto the host.
struct host_path {
    int drive = -1;
    std::vector<std::string> parts;  // host names below the root; the last may not exist
    std::string host;                // the full host path
    bool exists = false;
    bool is_directory = false;
    unsigned mode = 0;               // st_mode of what exists there, links followed
    bool is_link = false;            // the last name is a symbolic link (mode is its target's)
};

// Resolves a DOS path. Every component but the last must be an existing
// directory; the last is matched exactly, then case-blind, and kept as given
// when nothing matches (a new name). Never leaves the drive root. With
// `making_new` (a file about to be made with O_EXCL), a directory whose
// listing is kept answers for the last name without a look at the host:
// the listing holds every spelling there, and the exclusive create refuses
// one made meanwhile.
dos_error resolve(std::string_view dos_path, host_path& out, bool making_new = false);

// The host path of a list of names below a drive's root.
std::string join_host(const std::string& root, const std::vector<std::string>& parts);
std::string join_host(const std::string& dir, std::string_view name);  // one name

// Sets the DOS error of the last call and returns the value for a failed call.
int fail(dos_error error);
dos_error error_from_errno(int error_number);

}  // namespace kov::dos_internal
