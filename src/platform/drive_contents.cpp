// The source of a floppy drive's disc, from the machine options and the host.
#include "platform/drive_contents.h"

#include <array>
#include <cstring>

#include <sys/stat.h>

#include "platform/bios_disk.h"
#include "platform/dos_drives.h"
#include "platform/floppy_images.h"
#include "platform/machine.h"

namespace kov {

// Tells what a drive's disc comes from by a stat of its mapped path, without opening the disc,
// while the boot sector check goes through floppy_medium, which opens it and keeps it until the
// operation ends.
floppy_source floppy_source_of(int drive) {
    if (drive < 0 || drive >= 2 || !dos_internal::drive_exists(drive)) { return floppy_source::no_drive; }
    const std::string& path = machine().drive_path[static_cast<std::size_t>(drive)];
    if (path.empty()) { return floppy_source::not_mapped; }
    struct stat info {};
    // Any stat failure lands here, such as a parent directory that may not be searched.
    if (::stat(path.c_str(), &info) != 0) { return floppy_source::missing_file; }
    if (S_ISDIR(info.st_mode)) { return floppy_source::directory; }
    if (S_ISBLK(info.st_mode) || S_ISCHR(info.st_mode)) { return floppy_source::device; }
    return floppy_source::image;
}

std::string floppy_path(int drive) {
    if (drive < 0 || drive >= max_drives) { return {}; }
    return machine().drive_path[static_cast<std::size_t>(drive)];
}

bool floppy_has_fat_boot_sector(int drive) {
    disk_medium* medium = floppy_medium(drive);
    if (medium == nullptr) { return false; }
    std::array<std::uint8_t, 512> sector{};
    // Size code 2 is 512 bytes, matching the buffer; a flat disc of 256-byte sectors has code 1,
    // so its read fails and the answer is false.
    if (medium->read(0, 0, 1, 2, sector) != bios_ok) { return false; }
    const auto names = [&](std::size_t at) { return std::memcmp(sector.data() + at, "FAT", 3) == 0; };
    // One mark is enough: without 55 AA, "FAT12" at 54 or "FAT32" at 82 still passes.
    return (sector[510] == 0x55 && sector[511] == 0xAA) || names(54) || names(82);
}

}  // namespace kov
