// Floppy drives: what each holds (an image file, a blank disc, a floppy
// device or a host directory), opened at the first access of an operation
// and saved when the operation ends.
#include "platform/floppy_images.h"

#include <array>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/disc_media.h"
#include "platform/machine.h"
#include "platform/run_locks.h"

namespace kov {

namespace {

using namespace disc_media;

// A host directory: a DOS disc whose sectors the program does not see.
class directory_medium final : public saved_medium {
public:
    int read(int, int, int, int, std::span<std::uint8_t>) override { return bios_sector_not_found; }
    int write(int, int, int, int, std::span<const std::uint8_t>) override { return bios_write_protected; }
    int format(int, int, std::span<const sector_address>, int, std::uint8_t) override {
        return bios_write_protected;
    }
    int finish() override { return 0; }
};

// An image the program will not use (see image_known_to_crash): no sector can
// be read and nothing is written, so the file stays as it is.
class refused_medium final : public saved_medium {
public:
    int read(int, int, int, int, std::span<std::uint8_t>) override { return bios_no_address_mark; }
    int write(int, int, int, int, std::span<const std::uint8_t>) override { return bios_write_protected; }
    int format(int, int, std::span<const sector_address>, int, std::uint8_t) override {
        return bios_write_protected;
    }
    int finish() override { return 0; }
};

// The libdsk driver for an image that libdsk reads and writes, from its magic.
std::string writable_driver(const std::vector<std::uint8_t>& bytes) {
    if (starts_with(bytes, "IMD ")) { return "imd"; }
    if (starts_with(bytes, "EXTENDED CPC DSK")) { return "edsk"; }
    if (starts_with(bytes, "MV - CPC")) { return "dsk"; }
    if (starts_with(bytes, std::string_view("LBS\x01", 4))) { return "ldbs"; }
    return {};
}

std::unique_ptr<saved_medium> refuse_damaged(const std::string& what, const std::string& why) {
    report(what + " is damaged (" + why + ") and cannot be used.\n");
    return std::make_unique<refused_medium>();
}

std::unique_ptr<saved_medium> open_medium(int drive) {
    const std::string& path = machine().drive_path[static_cast<std::size_t>(drive)];
    silence_libdsk();
    const floppy_content content = floppy_drive_content(drive);
    // The disc is read only once this run holds it: another run's save in
    // between would otherwise be lost, or lose this one's.
    if ((content == floppy_content::image || content == floppy_content::device) && !lock_image(path)) {
        report("The disc image " + path + " is in use by another run of the program. Nothing was changed.\n");
        return std::make_unique<refused_medium>();
    }
    switch (content) {
    case floppy_content::empty: return nullptr;
    case floppy_content::host_directory: return std::make_unique<directory_medium>();
    case floppy_content::device: {
        struct stat info {};
        constexpr unsigned floppy_major = 2;  // the PC floppy controller's block devices
        if (::stat(path.c_str(), &info) != 0 || !S_ISBLK(info.st_mode) || major(info.st_rdev) != floppy_major) {
            report("The drive " + path +
                   " is not a floppy drive on the PC's own controller: a USB floppy drive cannot read "
                   "256-byte sectors.\n");
            return std::make_unique<refused_medium>();
        }
        std::string damage;
        auto medium = open_libdsk_medium(path, "floppy", file_read_only(path), true, damage);
        if (!damage.empty()) { return refuse_damaged("The disc in " + path, damage); }
        return medium;
    }
    case floppy_content::image: break;
    }

    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // A blank disc; its first format makes the image.
        const std::string kind = image_kind_for_new(path);
        if (kind == "flat") { return make_flat_medium(path, false, {}); }
        return blank_libdsk_medium(path, kind);
    }
    const bool read_only = file_read_only(path);
    auto bytes = read_whole_file(path);
    if (!bytes) {
        report("The disc image " + path + " cannot be read.\n");
        return std::make_unique<refused_medium>();
    }
    if (const std::string why = image_known_to_crash(*bytes); !why.empty()) {
        return refuse_damaged("The disc image " + path, why);
    }
    std::string damage;
    if (const std::string driver = writable_driver(*bytes); !driver.empty()) {
        if (auto medium = open_libdsk_medium(path, driver, read_only, false, damage); medium != nullptr) {
            return medium;
        }
        if (!damage.empty()) { return refuse_damaged("The disc image " + path, damage); }
        report("The disc image " + path + " cannot be opened.\n");
        return std::make_unique<refused_medium>();
    }
    if (const std::string driver = read_only_driver(path); !driver.empty()) {
        if (auto medium = open_libdsk_medium(path, driver, true, false, damage); medium != nullptr) { return medium; }
        if (!damage.empty()) { return refuse_damaged("The disc image " + path, damage); }
    }
    return make_flat_medium(path, read_only, std::move(*bytes));
}

struct open_drive {
    std::string path;
    std::unique_ptr<saved_medium> medium;
};
std::array<open_drive, 2> open_drives;

}  // namespace

std::string image_kind_for_new(const std::string& path) {
    std::string name = disc_media::base_name_of(path);
    const auto dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string{} : name.substr(dot + 1);
    for (char& c : extension) { c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }
    if (extension == "dsk") { return "edsk"; }
    if (extension == "ldbs") { return "ldbs"; }
    if (extension == "img" || extension == "raw") { return "flat"; }
    return "imd";
}

disk_medium* floppy_medium(int drive) {
    if (drive < 0) { return nullptr; }
    if (drive >= 2) {
        // Drives past B: are host directories, DOS discs to the disk service.
        if (floppy_drive_content(drive) != floppy_content::host_directory) { return nullptr; }
        static directory_medium directory;
        return &directory;
    }
    open_drive& slot = open_drives[static_cast<std::size_t>(drive)];
    const std::string& path = machine().drive_path[static_cast<std::size_t>(drive)];
    if (slot.medium != nullptr && slot.path == path) { return slot.medium.get(); }
    if (slot.medium != nullptr) {
        // The machine now maps another file: the old disc is taken out.
        slot.medium->finish();
        slot.medium.reset();
    }
    slot.path = path;
    slot.medium = open_medium(drive);
    return slot.medium.get();
}

int floppy_image_dos_media(int drive) {
    disk_medium* medium = drive_medium_for(drive);
    if (medium == nullptr) { return -1; }
    std::array<std::uint8_t, 512> sector{};
    if (medium->read(0, 0, 1, 2, sector) != bios_ok) { return -1; }
    // The media byte of the boot sector's parameter block, or for a disc
    // without one the first byte of its FAT.
    if (disc_media::get_le16(&sector[11]) == 512 && sector[21] >= 0xF0) { return sector[21]; }
    if (medium->read(0, 0, 2, 2, sector) == bios_ok && sector[0] >= 0xF8 && sector[1] == 0xFF &&
        sector[2] == 0xFF) {
        return sector[0];
    }
    return -1;
}

int machine_end_operation() {
    int result = 0;
    for (open_drive& slot : open_drives) {
        if (slot.medium != nullptr && slot.medium->finish() != 0) { result = -1; }
        slot.medium.reset();
        slot.path.clear();
    }
    release_run_locks();
    return result;
}


}  // namespace kov
