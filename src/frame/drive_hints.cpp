// Hints after the drive failures of the command line: the failure's message
// stays as it is; one more line tells a user of disc images what happened.
#include "frame/drive_hints.h"

#include <array>
#include <cstdint>
#include <string>

#include "disc/yuf_sectors.h"
#include "platform/media/bios_disk.h"
#include "platform/media/drive_contents.h"
#include "ui/process_state.h"
#include "ui/screen.h"
#include "volume/yuf_volume.h"

namespace kov {
namespace {

std::string letter() { return std::string(1, selected_drive.drive_letter); }

// A FAT disc: the program reads YUF discs only; mtools reads its files.
std::string fat_disc_line() {
    const std::string path = floppy_path(selected_drive.drive_index);
    // mtools reads a plain sector image; an IMD or EDSK one is made plain first.
    std::string how;
    if (file_has_fat_boot_sector(path)) {
        how = " (mdir -i " + path + ")";
    } else if (floppy_holds_flux_image(selected_drive.drive_index)) {
        // dsktrans reads sector images only: a dump is made one by a flux tool.
        return "The disc in drive " + letter() +
               " is a flux dump of a FAT disc of 512-byte sectors, not of a YUF disc: use mtools for its files, "
               "after a tool that reads flux dumps (Greaseweazle's gw convert, for one) makes a plain sector "
               "image of it.\n";
    } else if (floppy_source_of(selected_drive.drive_index) == floppy_source::image) {
        how = " (after dsktrans -otype raw makes a plain image of it)";
    }
    return "The disc in drive " + letter() + " is a FAT disc of 512-byte sectors, not a YUF disc: use mtools for its files" +
           how + ".\n";
}

// Why a disc that DOS cannot read is no YUF disc either, or that it is one.
std::string disc_diagnosis(int verify) {
    const std::string d = letter();
    if (!yuf_probe_drive(selected_drive.drive_index).is_yuf()) {
        // An image refused when it was opened: its message said why.
        if (floppy_image_refused(selected_drive.drive_index)) { return {}; }
        if (floppy_has_fat_boot_sector(selected_drive.drive_index)) { return fat_disc_line(); }
        // A dump without its first track, or with it damaged, says so.
        if (const std::string damage = bios_track_damage(selected_drive.drive_index, 0, 0); !damage.empty()) {
            return "The disc in drive " + d + " cannot be read at cylinder 0, head 0: " + damage + ".\n";
        }
        return "The disc in drive " + d +
               " has no readable 256-byte sectors: it is not a YUF disc, or it is damaged.\n";
    }
    std::array<std::uint8_t, yuf_sector_size> label{};
    if (!yuf_rsector(selected_drive.drive_index, label, 0, 1).ok()) {
        return "Sector 0 of the disc in drive " + d + " cannot be read: the disc is damaged.\n";
    }
    // A volume label begins with the identifier bytes 80h 00h.
    if (!yuf_label_view{label}.has_identifier()) {
        // A FAT image of a YUF disc's size (320 KB) reads as 256-byte sectors.
        if (file_has_fat_boot_sector(floppy_path(selected_drive.drive_index))) { return fat_disc_line(); }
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

void show_fat_disc_hint() {
    const floppy_source source = floppy_source_of(selected_drive.drive_index);
    if (source != floppy_source::image && source != floppy_source::device) { return; }
    if (floppy_has_fat_boot_sector(selected_drive.drive_index)) { show_message(fat_disc_line()); }
}

void show_write_protect_hint() {
    if (!bios_write_refused(selected_drive.drive_index)) { return; }
    const std::string path = floppy_path(selected_drive.drive_index);
    const std::string why = floppy_write_protection(selected_drive.drive_index);
    show_message("The disc in drive " + letter() + (path.empty() ? std::string{} : " (" + path + ")") +
                 " is write-protected" + (why.empty() ? std::string{} : ": " + why) + ".\n");
}

}  // namespace kov
