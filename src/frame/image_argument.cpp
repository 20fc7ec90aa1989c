// An image named on the command line goes into a floppy drive of the
// machine's drive table, as --drive would have put it there.
#include "frame/image_argument.h"

#include <cstddef>

#include "disc/drive_services.h"
#include "disc/start_directory.h"
#include "frame/drive_hints.h"
#include "frame/command_line.h"
#include "platform/media/drive_contents.h"
#include "platform/dos/dos.h"
#include "platform/dos/host_paths.h"
#include "platform/machine.h"
#include "platform/media/floppy_images.h"
#include "platform/media/flux_images.h"
#include "ui/process_state.h"
#include "ui/screen.h"
#include "ui/text.h"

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
    // A drive or a directory text is no image name; a directory
    // text is a disc only when the folder is one (KryoFlux stream files).
    const char last = last_char(argument);
    if (last == '\0' || last == ':') { return false; }
    const bool directory_text = last == '\\' || last == '/';
    const std::string host =
        host_path_of_dos_path(directory_text ? argument.substr(0, argument.size() - 1) : argument);
    if (host.empty()) { return false; }
    const bool image = machine_looks_like_image(host) ||
                       (!directory_text && use == image_use::existing_or_new && machine_could_make_image(host));
    if (!image) {
        // A file named as a flux dump that is none is not a directory either.
        if (const std::string why = disc_media::flux_name_mismatch(host); !why.empty() && !directory_text) {
            show_message("Cannot use " + argument + ": " + why + ".\n");
            batch_exit(1);
        }
        return false;
    }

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

void show_drive_argument_hint(const std::string& argument, image_use use) {
    if (argument.size() <= 2) { return; }
    const std::string cannot = "Cannot use " + argument + ": ";
    const dos_path_look look = look_at_dos_path(argument);
    std::string why;
    switch (look.state) {
    case dos_path_state::missing_directory: why = "there is no directory " + look.missing + "."; break;
    case dos_path_state::directory: why = "it is a directory, not a drive or a disc image file."; break;
    case dos_path_state::missing:
        why = use == image_use::existing_or_new
                  ? "there is no such file, and its extension names no kind of disc image that INITIALIZE "
                    "makes (.imd, .dsk, .ldbs, .img, .raw or .hfe, also with .gz or .bz2)."
                  : "there is no such file, and it is not a drive (a letter and \":\").";
        break;
    case dos_path_state::file:
        if (const std::string dump = disc_media::flux_name_mismatch(look.host); !dump.empty()) {
            why = dump + ".";
        } else if (file_has_fat_boot_sector(look.host)) {
            why = "it is a FAT disc image of 512-byte sectors, not a YUF disc: use mtools for its files (mdir -i " +
                  look.host + ").";
        } else {
            why = "it is not a disc image (IMD, EDSK, CPCEMU DSK, LDBS, HFE, SCP, KryoFlux stream, HxC MFM, a kind "
                  "libdsk reads such as TeleDisk, or a YUF disc of 256-byte sectors as a flat file).";
        }
        break;
    case dos_path_state::other:
        why = "it is no regular file: a floppy device or a FIFO goes into a drive with --drive.";
        break;
    case dos_path_state::unknown:
        why = last_char(argument) == ':' ? "a drive is one letter A to Z and \":\"."
                                         : "a disc image is a file on a drive that is a host directory.";
        break;
    }
    show_message(cannot + why + "\n");
}

bool names_disc_for_directory(const std::string& typed) {
    const std::string probe = typed + std::string(last_char(typed) == '\\' ? "." : "\\.");
    if (dos_exists(probe)) { return false; }
    if (take_image_drive(typed, image_use::existing)) { return true; }
    if (typed.size() != 2 || typed[1] != ':') { return false; }
    const char letter = upper_case(typed[0]);
    if (letter != 'A' && letter != 'B') { return false; }
    const int drive = letter - 'A';
    const floppy_source source = floppy_source_of(drive);
    if (source != floppy_source::image && source != floppy_source::device) { return false; }
    if (check_drive(drive).ok()) { return false; }
    selected_drive.drive_index = drive;
    selected_drive.drive_letter = letter;
    return true;
}

bool disc_in_drive_usable(int drive, std::string_view not_yuf) {
    const drive_check check = check_drive(drive);
    if (check.ok()) {
        show_message(std::string(not_yuf));
        show_fat_disc_hint();
        return false;
    }
    if (check.state == drive_state::no_disc) {
        show_message("No disc in drive!\n");
        show_no_disc_hint();
        return false;
    }
    return !floppy_image_refused(drive);
}

}  // namespace kov
