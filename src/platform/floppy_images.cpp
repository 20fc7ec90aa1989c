// Floppy drives backed by disc image files, blank discs, floppy devices and
// host directories, with the atomic save at the end of an operation.
#include "platform/floppy_images.h"

#include <cstddef>
// libdsk's header needs size_t before it.
#include <libdsk.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/machine.h"

namespace kov {

namespace {

// ---- host file helpers -------------------------------------------------------------

std::optional<std::vector<std::uint8_t>> read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) { return std::nullopt; }
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) { return std::nullopt; }
    return bytes;
}

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) { return "."; }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Write-protected: no write permission bit at all (the tab of a disc, which
// root obeys as well), or no write access for this user.
bool file_read_only(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) { return false; }
    return (info.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A temporary file beside `path` (same directory, so that a rename replaces
// the image in one step). Returns its name, or "" when none can be made.
std::string make_temp_beside(const std::string& path, mode_t mode) {
    std::string name = directory_of(path) + "/." + base_name_of(path) + ".kov-XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0) { return {}; }
    ::fchmod(fd, mode);
    ::close(fd);
    return std::string(buffer.data());
}

bool sync_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) { return false; }
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

void sync_directory(const std::string& path) {
    const int fd = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) { return; }
    ::fsync(fd);
    ::close(fd);
}

// Flushes the finished temporary file and renames it over the image.
bool commit_temp(const std::string& temp, const std::string& path) {
    if (!sync_file(temp)) { return false; }
    if (::rename(temp.c_str(), path.c_str()) != 0) { return false; }
    sync_directory(path);
    return true;
}

bool write_bytes_atomically(const std::string& path, const std::vector<std::uint8_t>& bytes, mode_t mode,
                            std::string& why) {
    const std::string temp = make_temp_beside(path, mode);
    if (temp.empty()) {
        why = std::strerror(errno);
        return false;
    }
    const int fd = ::open(temp.c_str(), O_WRONLY | O_TRUNC);
    bool ok = fd >= 0;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) { ok = false; break; }
        done += static_cast<std::size_t>(n);
    }
    if (!ok) { why = std::strerror(errno); }
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        why = std::strerror(errno);
    }
    if (ok && !commit_temp(temp, path)) {
        ok = false;
        why = std::strerror(errno);
    }
    if (!ok) { ::unlink(temp.c_str()); }
    return ok;
}

void report(const std::string& text) {
    if (console_on_screen()) {
        console_write(text);
    } else {
        error_write(text);
    }
}

std::size_t bytes_of(int size_code) { return std::size_t{128} << std::clamp(size_code, 0, 7); }

// ---- libdsk ------------------------------------------------------------------------

extern "C" void quiet_report(const char* /*message*/) {}
extern "C" void quiet_report_end() {}

// libdsk reports its progress ("Checking compression...") on the terminal
// unless a program gives it somewhere else to go.
void silence_libdsk() {
    static bool done = false;
    if (!done) {
        dsk_reportfunc_set(quiet_report, quiet_report_end);
        done = true;
    }
}

int status_of(dsk_err_t error) {
    switch (error) {
    case DSK_ERR_OK: return bios_ok;
    case DSK_ERR_NOTRDY: return bios_time_out;
    case DSK_ERR_RDONLY: return bios_write_protected;
    case DSK_ERR_NOADDR:
    case DSK_ERR_NODATA: return bios_sector_not_found;
    case DSK_ERR_DATAERR: return bios_data_error;
    case DSK_ERR_SEEKFAIL: return bios_seek_failure;
    default: return bios_controller_failure;
    }
}

// ---- media -------------------------------------------------------------------------

class saved_medium : public disk_medium {
public:
    // Saves what was changed and lets go of the file; 0, or -1 after a message.
    virtual int finish() = 0;
};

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

// A flat file held in memory as tracks of sectors with their identities.
class flat_medium final : public saved_medium {
public:
    flat_medium(std::string path, bool read_only) : path_(std::move(path)), read_only_(read_only) {}

    void load(const std::vector<std::uint8_t>& bytes);

    int read(int cylinder, int head, int sector, int size_code, std::span<std::uint8_t> data) override {
        const stored_sector* s = find(cylinder, head, sector);
        if (s == nullptr) { return tracks_.contains({cylinder, head}) ? bios_sector_not_found : bios_no_address_mark; }
        if (s->id.size_code != size_code) { return bios_sector_not_found; }
        if (s->data.size() != data.size()) { return bios_data_error; }
        std::copy(s->data.begin(), s->data.end(), data.begin());
        return bios_ok;
    }
    int write(int cylinder, int head, int sector, int size_code, std::span<const std::uint8_t> data) override {
        if (read_only_) { return bios_write_protected; }
        stored_sector* s = find(cylinder, head, sector);
        if (s == nullptr) { return tracks_.contains({cylinder, head}) ? bios_sector_not_found : bios_no_address_mark; }
        if (s->id.size_code != size_code) { return bios_sector_not_found; }
        if (s->data.size() != data.size()) { return bios_data_error; }
        std::copy(data.begin(), data.end(), s->data.begin());
        dirty_ = true;
        return bios_ok;
    }
    int format(int cylinder, int head, std::span<const sector_address> fields, int data_size_code,
               std::uint8_t fill) override {
        if (read_only_) { return bios_write_protected; }
        // A flat file holds one whole layout; a format starting at the first
        // track makes a new disc of it rather than a mixture of two layouts.
        if (cylinder == 0 && head == 0) { tracks_.clear(); }
        std::vector<stored_sector>& track = tracks_[{cylinder, head}];
        track.clear();
        for (const sector_address& field : fields) {
            track.push_back({field, std::vector<std::uint8_t>(bytes_of(data_size_code), fill)});
        }
        dirty_ = true;
        return bios_ok;
    }
    int finish() override;

private:
    struct stored_sector {
        sector_address id;
        std::vector<std::uint8_t> data;
    };
    stored_sector* find(int cylinder, int head, int sector) {
        const auto it = tracks_.find({cylinder, head});
        if (it == tracks_.end()) { return nullptr; }
        for (stored_sector& s : it->second) {
            if (s.id.cylinder == cylinder && s.id.head == head && s.id.sector == sector) { return &s; }
        }
        return nullptr;
    }
    void add_track(int cylinder, int head, int first, int count, int size_code, const std::uint8_t* data) {
        std::vector<stored_sector>& track = tracks_[{cylinder, head}];
        const std::size_t size = bytes_of(size_code);
        for (int i = 0; i < count; ++i) {
            const std::uint8_t* begin = data + static_cast<std::size_t>(i) * size;
            track.push_back({{static_cast<std::uint8_t>(cylinder), static_cast<std::uint8_t>(head),
                              static_cast<std::uint8_t>(first + i), static_cast<std::uint8_t>(size_code)},
                             std::vector<std::uint8_t>(begin, begin + size)});
        }
    }

    std::string path_;
    bool read_only_;
    bool dirty_ = false;
    std::map<std::pair<int, int>, std::vector<stored_sector>> tracks_;
};

struct flat_layout {
    int sectors;   // in the file
    int heads;
    int base;      // first sector number of a track
};
constexpr flat_layout flat_layouts[] = {
    {1280, 2, 0}, {1120, 1, 0}, {2464, 2, 1},
    {1056, 2, 0},  // the volume of a type 1 or 2 disc alone reads as type 1
};

std::uint16_t get_le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

void flat_medium::load(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() % 256 == 0) {
        const int sectors = static_cast<int>(bytes.size() / 256);
        for (const flat_layout& layout : flat_layouts) {
            if (layout.sectors != sectors) { continue; }
            for (int track = 0; track * 16 < sectors; ++track) {
                const int cylinder = layout.heads == 1 ? track : track / 2;
                const int head = layout.heads == 1 ? 0 : track % 2;
                add_track(cylinder, head, layout.base, 16, 1, bytes.data() + static_cast<std::size_t>(track) * 16 * 256);
            }
            return;
        }
    }
    // A plain copy of a DOS disc: its boot sector gives the layout of its
    // 512-byte sectors.
    if (bytes.size() < 512 || get_le16(&bytes[11]) != 512) { return; }
    const int per_track = get_le16(&bytes[24]);
    const int heads = get_le16(&bytes[26]);
    if (per_track < 1 || per_track > 63 || heads < 1 || heads > 2) { return; }
    const std::size_t track_bytes = static_cast<std::size_t>(per_track) * 512;
    for (std::size_t track = 0; (track + 1) * track_bytes <= bytes.size() && track < 255 * 2; ++track) {
        const int cylinder = static_cast<int>(track) / heads;
        const int head = static_cast<int>(track) % heads;
        add_track(cylinder, head, 1, per_track, 2, bytes.data() + track * track_bytes);
    }
}

int flat_medium::finish() {
    if (!dirty_) { return 0; }
    int heads = 1;
    int cylinders = 0;
    int base = -1;
    for (const auto& [where, track] : tracks_) {
        heads = std::max(heads, where.second + 1);
        cylinders = std::max(cylinders, where.first + 1);
        for (const stored_sector& s : track) { base = base < 0 ? s.id.sector : std::min<int>(base, s.id.sector); }
    }
    const int sectors = cylinders * heads * 16;
    bool fits = false;
    for (const flat_layout& layout : flat_layouts) {
        fits = fits || (layout.sectors == sectors && layout.heads == heads && layout.base == base);
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(sectors) * 256);
    for (const auto& [where, track] : tracks_) {
        for (const stored_sector& s : track) {
            const int r = s.id.sector - base;
            fits = fits && s.id.size_code == 1 && s.data.size() == 256 && r >= 0 && r < 16;
            if (!fits) { break; }
            const std::size_t logical = static_cast<std::size_t>((where.first * heads + where.second) * 16 + r);
            std::copy(s.data.begin(), s.data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(logical * 256));
        }
    }
    if (!fits) {
        report("The disc image " + path_ + " was not saved: a flat image holds only a YUF disc.\n");
        return -1;
    }
    struct stat info {};
    const mode_t mode = ::stat(path_.c_str(), &info) == 0 ? (info.st_mode & 07777) : new_file_mode();
    std::string why;
    if (!write_bytes_atomically(path_, bytes, mode, why)) {
        report("The disc image " + path_ + " was not saved (" + why + "); the file is unchanged.\n");
        return -1;
    }
    dirty_ = false;
    return 0;
}

// An image read and written through libdsk. libdsk keeps several formats in
// memory and rewrites the file when it is closed, so it works on a copy
// beside the image, which replaces the image only once it is complete.
class libdsk_medium final : public saved_medium {
public:
    libdsk_medium(std::string path, std::string driver, bool read_only, bool device)
        : path_(std::move(path)), driver_(std::move(driver)), read_only_(read_only), device_(device) {
        default_geometry();
    }
    ~libdsk_medium() override {
        if (dsk_ != nullptr) { dsk_close(&dsk_); }
        if (!temp_.empty()) { ::unlink(temp_.c_str()); }
    }

    // Opens an existing image or a device; false when libdsk will not.
    bool open();
    int read(int cylinder, int head, int sector, int size_code, std::span<std::uint8_t> data) override;
    int write(int cylinder, int head, int sector, int size_code, std::span<const std::uint8_t> data) override;
    int format(int cylinder, int head, std::span<const sector_address> fields, int data_size_code,
               std::uint8_t fill) override;
    int finish() override;

private:
    int missing_sector_status(int cylinder, int head, int sector, std::size_t size);
    void default_geometry() {
        geometry_ = DSK_GEOMETRY{};
        geometry_.dg_sidedness = SIDES_ALT;
        geometry_.dg_cylinders = 80;
        geometry_.dg_heads = 2;
        geometry_.dg_sectors = 16;
        geometry_.dg_secbase = 1;
        geometry_.dg_secsize = 256;
        geometry_.dg_datarate = RATE_SD;
        geometry_.dg_rwgap = 0x18;
        geometry_.dg_fmtgap = 0x2C;
        geometry_.dg_fm = RECMODE_MFM;
    }

    std::string path_;
    std::string driver_;
    std::string temp_;
    bool read_only_;
    bool device_;
    bool dirty_ = false;
    DSK_PDRIVER dsk_ = nullptr;
    DSK_GEOMETRY geometry_{};
};

bool libdsk_medium::open() {
    std::string target = path_;
    if (!read_only_ && !device_) {
        // Work on a copy; where no copy can be made beside the image, the
        // image can only be read.
        struct stat info {};
        const mode_t mode = ::stat(path_.c_str(), &info) == 0 ? (info.st_mode & 07777) : new_file_mode();
        const auto bytes = read_whole_file(path_);
        temp_ = bytes ? make_temp_beside(path_, mode) : std::string{};
        std::string why;
        if (!temp_.empty()) {
            std::ofstream out(temp_, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
            out.close();
            if (out) {
                target = temp_;
            } else {
                ::unlink(temp_.c_str());
                temp_.clear();
            }
        }
        if (temp_.empty()) { read_only_ = true; }
    }
    if (dsk_open(&dsk_, target.c_str(), driver_.c_str(), nullptr) != DSK_ERR_OK) {
        dsk_ = nullptr;
        return false;
    }
    DSK_GEOMETRY probed{};
    if (dsk_getgeom(dsk_, &probed) == DSK_ERR_OK) { geometry_ = probed; }
    return true;
}

// Tells a missing sector (04h) from one whose data cannot be read (10h): a
// sector of another size than the one asked for is not found, as the
// controller compares the size in its identity.
int libdsk_medium::missing_sector_status(int cylinder, int head, int sector, std::size_t size) {
    dsk_psect_t count = 0;
    DSK_FORMAT* ids = nullptr;
    int status = bios_sector_not_found;
    if (dsk_ptrackids(dsk_, &geometry_, static_cast<dsk_pcyl_t>(cylinder), static_cast<dsk_phead_t>(head), &count,
                      &ids) == DSK_ERR_OK &&
        ids != nullptr) {
        for (dsk_psect_t i = 0; i < count; ++i) {
            if (ids[i].fmt_cylinder == static_cast<dsk_pcyl_t>(cylinder) &&
                ids[i].fmt_head == static_cast<dsk_phead_t>(head) &&
                ids[i].fmt_sector == static_cast<dsk_psect_t>(sector) && ids[i].fmt_secsize == size) {
                status = bios_data_error;
            }
        }
    }
    if (ids != nullptr) { dsk_free(ids); }
    return status;
}

int libdsk_medium::read(int cylinder, int head, int sector, int size_code, std::span<std::uint8_t> data) {
    if (dsk_ == nullptr) { return bios_no_address_mark; }
    int deleted = 0;
    const auto c = static_cast<dsk_pcyl_t>(cylinder);
    const auto h = static_cast<dsk_phead_t>(head);
    const dsk_err_t error = dsk_xread(dsk_, &geometry_, data.data(), c, h, c, h, static_cast<dsk_psect_t>(sector),
                                      bytes_of(size_code), &deleted);
    if (error == DSK_ERR_DATAERR || error == DSK_ERR_NOADDR || error == DSK_ERR_NODATA) {
        return missing_sector_status(cylinder, head, sector, bytes_of(size_code));
    }
    return status_of(error);
}

int libdsk_medium::write(int cylinder, int head, int sector, int size_code, std::span<const std::uint8_t> data) {
    if (read_only_) { return bios_write_protected; }
    if (dsk_ == nullptr) { return bios_no_address_mark; }
    const auto c = static_cast<dsk_pcyl_t>(cylinder);
    const auto h = static_cast<dsk_phead_t>(head);
    const dsk_err_t error = dsk_xwrite(dsk_, &geometry_, data.data(), c, h, c, h, static_cast<dsk_psect_t>(sector),
                                       bytes_of(size_code), 0);
    if (error == DSK_ERR_OK) { dirty_ = true; }
    if (error == DSK_ERR_NOADDR || error == DSK_ERR_NODATA) { return bios_sector_not_found; }
    return status_of(error);
}

int libdsk_medium::format(int cylinder, int head, std::span<const sector_address> fields, int data_size_code,
                          std::uint8_t fill) {
    if (read_only_) { return bios_write_protected; }
    if (dsk_ == nullptr) {
        // A blank disc: the image is made (in the copy) by its first format.
        temp_ = make_temp_beside(path_, new_file_mode());
        if (temp_.empty()) { return bios_write_protected; }
        if (dsk_creat(&dsk_, temp_.c_str(), driver_.c_str(), nullptr) != DSK_ERR_OK) {
            dsk_ = nullptr;
            return bios_controller_failure;
        }
        // The new image grows with the tracks formatted on it.
        geometry_.dg_cylinders = 0;
        geometry_.dg_heads = 1;
    }
    std::vector<DSK_FORMAT> addresses;
    dsk_psect_t first = 255;
    for (const sector_address& field : fields) {
        addresses.push_back({field.cylinder, field.head, field.sector, bytes_of(data_size_code)});
        first = std::min<dsk_psect_t>(first, field.sector);
    }
    geometry_.dg_cylinders = std::max<dsk_pcyl_t>(geometry_.dg_cylinders, static_cast<dsk_pcyl_t>(cylinder + 1));
    geometry_.dg_heads = std::max<dsk_phead_t>(geometry_.dg_heads, static_cast<dsk_phead_t>(head + 1));
    geometry_.dg_sectors = static_cast<dsk_psect_t>(addresses.size());
    geometry_.dg_secsize = bytes_of(data_size_code);
    geometry_.dg_secbase = first;
    const dsk_err_t error = dsk_pformat(dsk_, &geometry_, static_cast<dsk_pcyl_t>(cylinder),
                                        static_cast<dsk_phead_t>(head), addresses.data(), fill);
    if (error == DSK_ERR_OK) { dirty_ = true; }
    return status_of(error);
}

int libdsk_medium::finish() {
    if (dsk_ == nullptr) {
        if (!temp_.empty()) { ::unlink(temp_.c_str()); }
        temp_.clear();
        return 0;
    }
    const dsk_err_t closed = dsk_close(&dsk_);
    dsk_ = nullptr;
    if (device_) {
        if (closed == DSK_ERR_OK) { return 0; }
        report("The disc in " + path_ + " could not be closed: " + dsk_strerror(closed) + "\n");
        return -1;
    }
    const std::string temp = std::exchange(temp_, std::string{});
    if (!dirty_) {
        if (!temp.empty()) { ::unlink(temp.c_str()); }
        return 0;
    }
    dirty_ = false;
    std::string why;
    if (closed != DSK_ERR_OK) {
        why = dsk_strerror(closed);
    } else if (!commit_temp(temp, path_)) {
        why = std::strerror(errno);
    }
    if (!why.empty()) {
        ::unlink(temp.c_str());
        report("The disc image " + path_ + " was not saved (" + why + "); the file is unchanged.\n");
        return -1;
    }
    return 0;
}

// ---- choosing the medium ---------------------------------------------------------

bool starts_with(const std::vector<std::uint8_t>& bytes, std::string_view magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

// The libdsk driver for an image that libdsk reads and writes, from its magic.
std::string writable_driver(const std::vector<std::uint8_t>& bytes) {
    if (starts_with(bytes, "IMD ")) { return "imd"; }
    if (starts_with(bytes, "EXTENDED CPC DSK")) { return "edsk"; }
    if (starts_with(bytes, "MV - CPC")) { return "dsk"; }
    if (starts_with(bytes, std::string_view("LBS\x01", 4))) { return "ldbs"; }
    return {};
}

// Formats libdsk can only read (or that the program does not write back):
// each driver checks its own file signature.
constexpr const char* read_only_drivers[] = {"tele", "copyqm", "apridisk", "qrst", "sap"};

std::unique_ptr<saved_medium> open_medium(int drive) {
    const std::string& path = machine().drive_path[static_cast<std::size_t>(drive)];
    silence_libdsk();
    switch (floppy_drive_content(drive)) {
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
        auto medium = std::make_unique<libdsk_medium>(path, "floppy", file_read_only(path), true);
        if (!medium->open()) { return nullptr; }
        return medium;
    }
    case floppy_content::image: break;
    }

    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // A blank disc; its first format makes the image.
        const std::string kind = image_kind_for_new(path);
        if (kind == "flat") { return std::make_unique<flat_medium>(path, false); }
        return std::make_unique<libdsk_medium>(path, kind, false, false);
    }
    const bool read_only = file_read_only(path);
    const auto bytes = read_whole_file(path);
    if (!bytes) {
        report("The disc image " + path + " cannot be read.\n");
        return std::make_unique<refused_medium>();
    }
    if (const std::string why = image_known_to_crash(path); !why.empty()) {
        report("The disc image " + path + " is damaged (" + why + ") and cannot be used.\n");
        return std::make_unique<refused_medium>();
    }
    if (const std::string driver = writable_driver(*bytes); !driver.empty()) {
        auto medium = std::make_unique<libdsk_medium>(path, driver, read_only, false);
        if (!medium->open()) {
            report("The disc image " + path + " cannot be opened.\n");
            return std::make_unique<refused_medium>();
        }
        return medium;
    }
    for (const char* driver : read_only_drivers) {
        DSK_PDRIVER probe = nullptr;
        if (dsk_open(&probe, path.c_str(), driver, nullptr) != DSK_ERR_OK) { continue; }
        dsk_close(&probe);
        auto medium = std::make_unique<libdsk_medium>(path, driver, true, false);
        if (medium->open()) { return medium; }
    }
    auto medium = std::make_unique<flat_medium>(path, read_only);
    medium->load(*bytes);
    return medium;
}

struct open_drive {
    std::string path;
    std::unique_ptr<saved_medium> medium;
};
std::array<open_drive, 2> open_drives;

// ---- images known to crash libdsk ------------------------------------------------

std::string imd_problem(const std::vector<std::uint8_t>& b) {
    std::size_t at = 0;
    while (at < b.size() && b[at] != 0x1A) { ++at; }
    ++at;
    while (at + 5 <= b.size()) {
        const int head = b[at + 2];
        const int count = b[at + 3];
        const int size_code = b[at + 4];
        at += 5;
        if (size_code >= 8 && size_code != 0xFF) { return "sector size code " + std::to_string(size_code); }
        at += static_cast<std::size_t>(count);                             // sector numbers
        if ((head & 0x80) != 0) { at += static_cast<std::size_t>(count); }  // cylinder map
        if ((head & 0x40) != 0) { at += static_cast<std::size_t>(count); }  // head map
        std::vector<std::size_t> sizes(static_cast<std::size_t>(count), bytes_of(size_code));
        if (size_code == 0xFF) {
            for (int i = 0; i < count && at + 2 <= b.size(); ++i, at += 2) {
                sizes[static_cast<std::size_t>(i)] = get_le16(&b[at]);
                const std::size_t s = sizes[static_cast<std::size_t>(i)];
                if (s < 128 || s > 8192 || (s & (s - 1)) != 0) { return "sector size " + std::to_string(s); }
            }
        }
        for (int i = 0; i < count && at < b.size(); ++i) {
            const int type = b[at++];
            if (type == 0) { continue; }
            if (type > 8) { return "sector record type " + std::to_string(type); }
            at += (type % 2 == 1) ? sizes[static_cast<std::size_t>(i)] : 1;
        }
    }
    return {};
}

std::string dsk_problem(const std::vector<std::uint8_t>& b, bool extended) {
    if (b.size() < 256) { return "header cut short"; }
    const int tracks = b[0x30];
    const int sides = b[0x31];
    // The extended header holds one size byte per track, 204 at most.
    if (extended && tracks * sides > 256 - 0x34) { return "track table too long"; }
    std::size_t at = 256;
    for (int t = 0; t < tracks * sides; ++t) {
        const std::size_t size =
            extended ? static_cast<std::size_t>(b[0x34 + t]) * 256 : static_cast<std::size_t>(get_le16(&b[0x32]));
        if (size == 0) {
            if (extended) { return "missing track " + std::to_string(t); }
            return "track size 0";
        }
        if (at + size > b.size() || size < 0x18 ||
            !std::equal(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at) + 10,
                        "Track-Info")) {
            return "missing track " + std::to_string(t);
        }
        const int size_code = b[at + 0x14];
        const int count = b[at + 0x15];
        if (size_code >= 8) { return "sector size code " + std::to_string(size_code); }
        for (int s = 0; s < count && 0x18 + static_cast<std::size_t>(s) * 8 + 8 <= size; ++s) {
            const int n = b[at + 0x18 + static_cast<std::size_t>(s) * 8 + 3];
            if (n >= 8) { return "sector size code " + std::to_string(n); }
        }
        at += size;
    }
    return {};
}

}  // namespace

std::string image_known_to_crash(const std::string& path) {
    const auto bytes = read_whole_file(path);
    if (!bytes) { return {}; }
    if (starts_with(*bytes, "IMD ")) { return imd_problem(*bytes); }
    if (starts_with(*bytes, "EXTENDED CPC DSK")) { return dsk_problem(*bytes, true); }
    if (starts_with(*bytes, "MV - CPC")) { return dsk_problem(*bytes, false); }
    return {};
}

std::string image_kind_for_new(const std::string& path) {
    std::string name = base_name_of(path);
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
    disk_medium* medium = floppy_medium(drive);
    if (medium == nullptr) { return -1; }
    std::array<std::uint8_t, 512> sector{};
    if (medium->read(0, 0, 1, 2, sector) != bios_ok) { return -1; }
    // The media byte of the boot sector's parameter block, or for a disc
    // without one the first byte of its FAT.
    if (get_le16(&sector[11]) == 512 && sector[21] >= 0xF0) { return sector[21]; }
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
    return result;
}

}  // namespace kov
