// DOS drive services: drives, drive data, free space, current directories,
// date and time, and the critical-error vector.
#include "platform/dos/dos.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include "platform/dos/dos_drives.h"
#include "platform/machine_config.h"
#include "platform/media/bios_disk.h"

namespace kov {

using namespace dos_internal;

namespace {

constexpr int sector_bytes = 512;
// DOS figures stay below 2 GiB so that 32-bit sums of them never overflow.
constexpr std::uint64_t largest_dos_bytes = 0x7FFFFFFFu;

struct drive_geometry {
    int sectors_per_cluster = 1;
    int bytes_per_sector = sector_bytes;
    std::uint32_t clusters = 0;
    std::uint32_t free_clusters = 0;
    std::uint64_t host_free = 0;  // the bytes free before the DOS cap
    std::uint8_t media = 0xF8;
};

// Geometry of a DOS disc image by its media byte (its usual format).
drive_geometry image_geometry(int media) {
    drive_geometry g;
    g.media = static_cast<std::uint8_t>(media);
    switch (media) {
    case 0xF0: g.sectors_per_cluster = 1; g.clusters = 2847; break;  // 1.44 MB
    case 0xF9: g.sectors_per_cluster = 2; g.clusters = 713; break;   // 720 KB or 1.2 MB
    case 0xFC: g.sectors_per_cluster = 1; g.clusters = 351; break;   // 180 KB
    case 0xFE: g.sectors_per_cluster = 1; g.clusters = 313; break;   // 160 KB
    case 0xFF: g.sectors_per_cluster = 2; g.clusters = 315; break;   // 320 KB
    default: g.sectors_per_cluster = 2; g.clusters = 354; break;     // 360 KB
    }
    return g;
}

// Drive data for the drive, or false after raising the critical error DOS
// would meet (or, for a letter without a drive, with no critical error).
bool geometry_of(int drive, drive_geometry& g) {
    switch (medium_of(drive)) {
    case drive_medium::none:
        fail(dos_error::invalid_drive);
        return false;
    case drive_medium::empty:
        raise_critical(critical_not_ready);
        fail(dos_error::not_ready);
        return false;
    case drive_medium::foreign: {
        const int media = floppy_image_dos_media(drive);
        if (media < 0) {
            raise_critical(critical_unknown_medium);
            fail(dos_error::general_failure);
            return false;
        }
        g = image_geometry(media);  // its free space is not known: none
        return true;
    }
    case drive_medium::directory: break;
    }
    struct statvfs fs {};
    if (::statvfs(drive_root(drive).c_str(), &fs) != 0) {
        raise_critical(critical_general_failure);
        fail(dos_error::general_failure);
        return false;
    }
    const auto& limit = machine().free_limit[static_cast<std::size_t>(drive)];
    const std::uint64_t block = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
    // Clusters of the host's block size; with a --free figure one sector, so
    // that the figure shows to the sector.
    int per_cluster = 1;
    if (!limit) {
        while (per_cluster < 64 && static_cast<std::uint64_t>(per_cluster) * sector_bytes < block) { per_cluster *= 2; }
    }
    const std::uint64_t cluster_bytes = static_cast<std::uint64_t>(per_cluster) * sector_bytes;
    std::uint64_t total = static_cast<std::uint64_t>(fs.f_blocks) * block;
    std::uint64_t available = static_cast<std::uint64_t>(fs.f_bavail) * block;
    if (total > largest_dos_bytes) { total = largest_dos_bytes; }
    if (available > largest_dos_bytes) { available = largest_dos_bytes; }
    if (limit && available > *limit) { available = *limit; }
    // The same figure in whole clusters, without the cap.
    std::uint64_t host_free = static_cast<std::uint64_t>(fs.f_bavail) * block;
    if (limit && host_free > *limit) { host_free = *limit; }
    g.host_free = host_free / cluster_bytes * cluster_bytes;
    if (available > total) { total = available; }
    g.sectors_per_cluster = per_cluster;
    g.bytes_per_sector = sector_bytes;
    g.clusters = static_cast<std::uint32_t>(total / cluster_bytes);
    g.free_clusters = static_cast<std::uint32_t>(available / cluster_bytes);
    g.media = drive == 2 ? 0xF8 : 0xF9;  // C: is the hard disc
    return true;
}

// The moment DOS's clock shows: now, or SOURCE_DATE_EPOCH (taken as UTC, so
// that the figures are the same in every time zone).
std::tm clock_now() {
    std::tm parts{};
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
        char* end = nullptr;
        errno = 0;
        const long long seconds = std::strtoll(epoch, &end, 10);
        if (errno == 0 && end != nullptr && *end == '\0' && seconds >= 0) {
            const auto moment = static_cast<std::time_t>(seconds);
            if (::gmtime_r(&moment, &parts) != nullptr) { return parts; }
        }
    }
    const std::time_t now = std::time(nullptr);
    ::localtime_r(&now, &parts);
    return parts;
}

}  // namespace

void dos_set_critical_error_handler(critical_error_handler handler) { state().on_critical_error = handler; }

void dos_select_disk(int drive) {
    // DOS ignores a drive that does not exist; selecting never touches the disc.
    if (drive_exists(drive)) { state().current_drive = drive; }
}

int dos_get_current_drive() { return state().current_drive; }

bool dos_get_drive_data(int drive, int& sectors_per_cluster, int& bytes_per_sector,
                        std::uint32_t& clusters, std::uint8_t& media_descriptor_byte) {
    drive_geometry g;
    if (!geometry_of(drive, g)) { return false; }
    sectors_per_cluster = g.sectors_per_cluster;
    bytes_per_sector = g.bytes_per_sector;
    clusters = g.clusters;
    media_descriptor_byte = g.media;
    return true;
}

bool dos_get_disk_free(int drive, std::uint32_t& available_clusters, int& sectors_per_cluster,
                       int& bytes_per_sector) {
    drive_geometry g;
    if (!geometry_of(drive, g)) { return false; }
    available_clusters = g.free_clusters;
    sectors_per_cluster = g.sectors_per_cluster;
    bytes_per_sector = g.bytes_per_sector;
    return true;
}

bool dos_get_host_free_bytes(int drive, std::uint64_t& bytes) {
    drive_geometry g;
    if (!geometry_of(drive, g)) { return false; }
    bytes = g.host_free;
    return true;
}

bool dos_get_current_dir(int drive, std::string& path) {
    if (!drive_exists(drive)) {
        fail(dos_error::invalid_drive);
        return false;
    }
    if (const dos_error e = check_drive_access(drive); e != dos_error::none) {
        fail(e);
        return false;
    }
    path.clear();
    for (const std::string& part : state().drives[static_cast<std::size_t>(drive)].current_dir) {
        if (!path.empty()) { path += '\\'; }
        path += part;
    }
    return true;
}

bool dos_change_dir(std::string_view path) {
    host_path target;
    if (const dos_error e = resolve(path, target); e != dos_error::none) {
        fail(e);
        return false;
    }
    if (!target.exists || !target.is_directory) {
        fail(dos_error::path_not_found);
        return false;
    }
    state().drives[static_cast<std::size_t>(target.drive)].current_dir = target.parts;
    return true;
}

bool dos_same_entry(std::string_view path1, std::string_view path2) {
    host_path first;
    host_path second;
    if (resolve(path1, first) != dos_error::none || !first.exists) { return false; }
    if (resolve(path2, second) != dos_error::none || !second.exists) { return false; }
    struct stat info1 {};
    struct stat info2 {};
    if (::stat(first.host.c_str(), &info1) != 0 || ::stat(second.host.c_str(), &info2) != 0) { return false; }
    return info1.st_dev == info2.st_dev && info1.st_ino == info2.st_ino;
}

void dos_get_date(int& year, int& month, int& day) {
    const std::tm now = clock_now();
    year = now.tm_year + 1900;
    month = now.tm_mon + 1;
    day = now.tm_mday;
}

void dos_get_time(int& hour, int& minute, int& second) {
    const std::tm now = clock_now();
    hour = now.tm_hour;
    minute = now.tm_min;
    second = now.tm_sec > 59 ? 59 : now.tm_sec;
}

}  // namespace kov
