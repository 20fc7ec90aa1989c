// An image named on the command line goes into a floppy drive of the
// machine's drive table, as --drive would have put it there.
#include "frame/image_argument.h"

#include <cstddef>

#include "disc/start_directory.h"
#include "frame/command_line.h"
#include "platform/dos/host_paths.h"
#include "platform/machine.h"
#include "platform/media/floppy_images.h"
#include "ui/process_state.h"
#include "ui/screen.h"

namespace kov {

namespace {

// The floppy drive for the image at `host`: one that holds it already, else
// the first free one of the equipment list; exits when there is none.
int floppy_for(const std::string& host) {
    const machine_config& config = machine();
    for (std::size_t drive = 0; drive < 2; ++drive) {
        if (config.drive_path[drive] == host) { return static_cast<int>(drive); }
    }
    for (std::size_t drive = 0; drive < static_cast<std::size_t>(config.floppies); ++drive) {
        if (config.drive_path[drive].empty()) { return static_cast<int>(drive); }
    }
    if (config.floppies == 0) {
        show_message("No floppy drive for the disc image " + host + ": the machine has none (--floppies 0).\n");
    } else {
        show_message("No free floppy drive for the disc image " + host + ": --drive maps " +
                     (config.floppies == 1 ? "A:" : "A: and B:") + ".\n");
    }
    batch_exit(1);
}

}  // namespace

bool take_image_drive(const std::string& argument, image_use use) {
    // A drive, a directory text or an option is no image name.
    const char last = last_char(argument);
    if (last == '\0' || last == ':' || last == '\\' || last == '/' || is_option(argument)) { return false; }
    const std::string host = host_path_of_dos_path(argument);
    if (host.empty()) { return false; }
    const bool image = machine_looks_like_image(host) ||
                       (use == image_use::existing_or_new && machine_could_make_image(host));
    if (!image) { return false; }

    const int drive = floppy_for(host);
    std::string& mapped = machine().drive_path[static_cast<std::size_t>(drive)];
    if (mapped != host) {
        mapped = host;
        // The drive table afresh, as after --drive; the command goes on from
        // the start directory, as it began.
        machine_reset();
        restore_start_dir();
    }
    selected_drive.drive_index = drive;
    selected_drive.drive_letter = static_cast<char>('A' + drive);
    return true;
}

}  // namespace kov
