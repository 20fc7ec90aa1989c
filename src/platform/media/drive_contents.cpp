// The source of a floppy drive's disc, from the machine options and the host.
#include "platform/media/drive_contents.h"

#include <array>
#include <cstring>
#include <span>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/media/bios_disk.h"
#include "platform/media/floppy_images.h"
#include "platform/media/flux_images.h"
#include "platform/host/owned_fd.h"
#include "platform/machine_config.h"

namespace kov {

// Answers questions about what a floppy drive or a host file holds, and keeps no state of its own
// between calls. The drive's source, its path and the flux test work from the machine options and
// the host file system. The drive's boot sector and every-other-track tests go through the medium
// that floppy_medium returns instead. Both boot sector tests, for a drive and for a host file, end
// in the same check of 512 bytes. A failed open or read is answered with false, not reported.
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

namespace {

// Boot signature 55h AAh, or a FAT file-system name in the parameter block
// (FAT12/FAT16 at 54, FAT32 at 82).
bool is_fat_boot_sector(std::span<const std::uint8_t, 512> sector) {
    const auto names = [&](std::size_t at) { return std::memcmp(sector.data() + at, "FAT", 3) == 0; };
    return (sector[510] == 0x55 && sector[511] == 0xAA) || names(54) || names(82);
}

}  // namespace

bool floppy_has_fat_boot_sector(int drive) {
    disk_medium* medium = floppy_medium(drive);
    if (medium == nullptr) { return false; }
    std::array<std::uint8_t, 512> sector{};
    // Cylinder 0, head 0, sector 1, size code 2 (512 bytes). A disc of 256-byte sectors, such as a
    // flat image with size code 1, refuses this read and so counts as having no FAT boot sector.
    if (medium->read(0, 0, 1, 2, sector) != bios_ok) { return false; }
    return is_fat_boot_sector(sector);
}

bool floppy_holds_flux_image(int drive) {
    const std::string path = floppy_path(drive);
    if (path.empty()) { return false; }
    // Must come before the regular-file test below, which turns every directory away.
    if (disc_media::kryoflux_folder(path)) { return true; }
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
    const owned_fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) { return false; }
    std::array<std::uint8_t, 16> start{};
    const ssize_t n = ::pread(fd.get(), start.data(), start.size(), 0);
    if (n <= 0) { return false; }
    // Only the n bytes read are passed on, so the zeros after a file shorter than 16 bytes are not
    // taken for its content.
    return disc_media::flux_kind_of(std::span(start).first(static_cast<std::size_t>(n)), path) !=
           disc_media::flux_kind::none;
}

bool floppy_read_every_other_track(int drive) {
    disk_medium* medium = floppy_medium(drive);
    return medium != nullptr && medium->every_other_track();
}

bool file_has_fat_boot_sector(const std::string& host_path) {
    // Only a regular file is read: opening a FIFO or device can have effects.
    const owned_fd fd(::open(host_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) { return false; }
    std::array<std::uint8_t, 512> sector{};
    // A file shorter than 512 bytes gives a short count and is no boot sector.
    if (::pread(fd.get(), sector.data(), sector.size(), 0) != static_cast<ssize_t>(sector.size())) { return false; }
    return is_fat_boot_sector(sector);
}

}  // namespace kov
