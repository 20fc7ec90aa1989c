// The source of a floppy drive's disc, from the machine options and the host.
#include "platform/media/drive_contents.h"

#include <array>
#include <cstring>

#include <sys/stat.h>

#include "platform/media/bios_disk.h"
#include "platform/media/floppy_images.h"
#include "platform/machine_config.h"

namespace kov {

floppy_source floppy_source_of(int drive) {
    if (drive < 0 || drive >= 2 || !machine_has_drive(drive)) { return floppy_source::no_drive; }
    switch (floppy_drive_content(drive)) {
    case floppy_content::empty: return floppy_source::not_mapped;
    case floppy_content::host_directory: return floppy_source::directory;
    case floppy_content::device: return floppy_source::device;
    case floppy_content::image: break;
    }
    // An image path that is not there yet is a blank disc.
    struct stat info {};
    const std::string& path = machine().drive_path[static_cast<std::size_t>(drive)];
    return ::stat(path.c_str(), &info) == 0 ? floppy_source::image : floppy_source::missing_file;
}

std::string floppy_path(int drive) {
    if (drive < 0 || drive >= max_drives) { return {}; }
    return machine().drive_path[static_cast<std::size_t>(drive)];
}

bool floppy_has_fat_boot_sector(int drive) {
    disk_medium* medium = floppy_medium(drive);
    if (medium == nullptr) { return false; }
    std::array<std::uint8_t, 512> sector{};
    if (medium->read(0, 0, 1, 2, sector) != bios_ok) { return false; }
    const auto names = [&](std::size_t at) { return std::memcmp(sector.data() + at, "FAT", 3) == 0; };
    return (sector[510] == 0x55 && sector[511] == 0xAA) || names(54) || names(82);
}

}  // namespace kov
