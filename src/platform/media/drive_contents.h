// What a floppy drive of the emulated machine was given, told in the user's
// terms: the command-line hints after a drive failure use it.
#pragma once

#include <string>

namespace kov {

enum class floppy_source {
    no_drive,      // the machine has no such floppy drive (--floppies)
    not_mapped,    // no --drive option for it: no disc in the drive
    missing_file,  // a path that does not exist yet: a blank disc
    directory,     // a host directory
    image,         // an existing image file
    device,        // a floppy device
};

[[nodiscard]] floppy_source floppy_source_of(int drive);
// The host path --drive gave the drive ("" when none).
[[nodiscard]] std::string floppy_path(int drive);
// Whether the first sector, read as a 512-byte PC sector, is a FAT boot
// sector (boot signature 55h AAh, or a FAT file-system name in its parameter block).
[[nodiscard]] bool floppy_has_fat_boot_sector(int drive);
// Whether the drive holds a flux or bitstream image (SCP, KryoFlux stream
// files, HFE, HxC MFM), which sector-image tools cannot read.
[[nodiscard]] bool floppy_holds_flux_image(int drive);
// The same for the first 512 bytes of a host file (an image file named as
// an argument, which is no disc image of a kind the drives take).
[[nodiscard]] bool file_has_fat_boot_sector(const std::string& host_path);

// Whether the disc in the drive is a dump made without double-stepping,
// read from every other track (it decodes the tracks it needs to tell).
[[nodiscard]] bool floppy_read_every_other_track(int drive);

// Why the disc in the drive cannot be written, in the user's terms ("it is
// a TeleDisk image, a write-protected image kind: ..."), or "" when it can
// be (or the drive has not been opened in this operation).
[[nodiscard]] std::string floppy_write_protection(int drive);
// Whether the image in the drive was refused when it was opened: the
// message that refused it already said why (damaged, cannot be unpacked).
[[nodiscard]] bool floppy_image_refused(int drive);

}  // namespace kov
