// Hints after the drive failures of the command line: the failure's message
// stays as it is; one more line tells a user of disc images what happened.
#include "frame/drive_hints.h"

#include <array>
#include <cstdint>
#include <string>

#include "disc/yuf_sectors.h"
#include "platform/media/drive_contents.h"
#include "ui/process_state.h"
#include "ui/screen.h"
#include "volume/yuf_volume.h"

namespace kov {
namespace {

std::string letter() { return std::string(1, selected_drive.drive_letter); }

// Why a disc that DOS cannot read is no YUF disc either, or that it is one.
std::string disc_diagnosis(int verify) {
    const std::string d = letter();
    if (yuf_probe_drive(selected_drive.drive_index) <= 0) {
        if (floppy_has_fat_boot_sector(selected_drive.drive_index)) {
            return "The disc in drive " + d + " is a FAT disc of 512-byte sectors, not a YUF disc.\n";
        }
        return "The disc in drive " + d +
               " has no readable 256-byte sectors: it is not a YUF disc, or it is damaged.\n";
    }
    std::array<std::uint8_t, yuf_sector_size> label{};
    if (yuf_rsector(selected_drive.drive_index, label, 0, 1) < 0) {
        return "Sector 0 of the disc in drive " + d + " cannot be read: the disc is damaged.\n";
    }
    // A volume label begins with the identifier bytes 80h 00h.
    if (!yuf_label_view{label}.has_identifier()) {
        return "Sector 0 of the disc in drive " + d + " holds no YUF label: it is not a YUF disc.\n";
    }
    if (verify != 0) {
        return "Drive " + d + " holds a YUF disc: VERIFY checks a KOV directory. List the disc with YUFCAT " + d +
               ": or copy it into a directory with Y2D " + d + ": DIR.\n";
    }
    return {};
}

}  // namespace

void show_no_disc_hint() {
    if (floppy_source_of(selected_drive.drive_index) != floppy_source::not_mapped) { return; }
    const std::string d = letter();
    show_message("Drive " + d + " holds no disc image: name one with --drive " + d +
                 "=PATH before the command, or give the image file in place of " + d + ":.\n");
}

void show_access_hint(int verify) {
    const std::string d = letter();
    std::string hint;
    switch (floppy_source_of(selected_drive.drive_index)) {
    case floppy_source::no_drive:
        hint = "This machine has no floppy drive " + d + ": --floppies sets how many it has, --drive " + d +
               "=PATH gives it one.\n";
        break;
    case floppy_source::missing_file:
        hint = "There is no file " + floppy_path(selected_drive.drive_index) + ": drive " + d +
               " holds a blank disc, which INIT " + d + " formats as a YUF disc.\n";
        break;
    case floppy_source::not_mapped:
    case floppy_source::directory: break;
    case floppy_source::image:
    case floppy_source::device: hint = disc_diagnosis(verify); break;
    }
    if (!hint.empty()) { show_message(hint); }
}

}  // namespace kov
