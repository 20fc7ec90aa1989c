// Images read and written through libdsk, and floppy devices through its
// floppy driver.
#include <cstddef>
// libdsk's header needs size_t before it.
#include <libdsk.h>

#include <algorithm>
#include <array>
#include <memory>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/owned_fd.h"
#include "platform/media/image_checks.h"
#include "platform/media/image_files.h"
#include "platform/media/damage_records.h"
#include "platform/media/imd_rate.h"
#include "platform/media/libdsk_image.h"

namespace kov::disc_media {

namespace {

extern "C" void quiet_report(const char* /*message*/) {}
extern "C" void quiet_report_end() {}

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

// libdsk 1.5.9 keeps every image, whatever its file format, as LDBS tracks,
// and its geometry probe (dsk_getgeom) crashes on two things on cylinder 0,
// head 0: a track without sectors (asking for a sector ID divides by the
// count) and a boot sector that passes for a CP/M disc parameter block with a
// block size of 0 (see boot_sector_problem). The probe's own reads are made
// here first, through libdsk, so that they are found in the formats whose
// bytes the program does not parse too, and on a floppy.
std::string probe_problem(DSK_PDRIVER dsk, bool device) {
    DSK_GEOMETRY geometry{};
    if (dg_stdformat(&geometry, FMT_180K, nullptr, nullptr) != DSK_ERR_OK) { return {}; }
    // A floppy's sector IDs come from its controller: an empty track is an
    // error there, and reading the IDs would only cost the drive's time.
    if (!device) {
        dsk_psect_t count = 0;
        DSK_FORMAT* ids = nullptr;
        const dsk_err_t error = dsk_ptrackids(dsk, &geometry, 0, 0, &count, &ids);
        if (ids != nullptr) { dsk_free(ids); }
        if (error == DSK_ERR_OK && count == 0) { return "track without sectors"; }
    }
    // The probe reads the boot sector as the first sector of a 180K disc at
    // the first of three data rates that finds the track, or of a 100K FM
    // disc; every one of them that reads is looked at.
    std::array<std::uint8_t, 512> sector{};
    const auto look = [&](const DSK_GEOMETRY& g) -> std::optional<std::string> {
        if (g.dg_secsize > sector.size()) { return std::nullopt; }
        sector.fill(0);
        if (dsk_lread(dsk, &g, sector.data(), 0) != DSK_ERR_OK) { return std::nullopt; }
        return boot_sector_problem(std::span(sector).first(g.dg_secsize));
    };
    for (const dsk_rate_t rate : {geometry.dg_datarate, RATE_HD, RATE_DD}) {
        geometry.dg_datarate = rate;
        if (std::optional<std::string> why = look(geometry)) { return *why; }
    }
    if (dg_stdformat(&geometry, FMT_BBC100, nullptr, nullptr) != DSK_ERR_OK) { return {}; }
    return look(geometry).value_or(std::string{});
}

// The sectors written as damaged, marked in the IMD or EDSK file libdsk
// wrote. False when the file is not as libdsk writes it.
bool mark_damaged_sectors(std::vector<std::uint8_t>& bytes, const std::string& driver,
                          const std::set<sector_place>& damaged) {
    if (damaged.empty()) { return true; }
    return driver == "imd" ? imd_mark_data_errors(bytes, damaged) : edsk_mark_data_errors(bytes, damaged);
}

// Whether a new file can be made beside the image at `path`, as its save
// makes one; false with errno set.
bool file_can_be_made_beside(const std::string& path, mode_t mode) {
    if (const owned_fd probe(open_unnamed_copy_beside(path, mode)); probe.get() >= 0) { return true; }
    const std::string temp = make_temp_beside(path, mode);
    if (temp.empty()) { return false; }
    ::unlink(temp.c_str());
    return true;
}

// An image or a floppy through libdsk. An image is changed in a copy in
// memory (a new one in a copy beside the image), which the save puts in the
// image's place, complete, as every save does.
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

    // Opens an existing image or a device; false when libdsk will not, or
    // when it holds what the geometry probe would crash on (`damage` says what).
    bool open(std::string& damage);
    int read(int cylinder, int head, int sector, int size_code, std::span<std::uint8_t> data) override;
    int write(int cylinder, int head, int sector, int size_code, std::span<const std::uint8_t> data) override;
    int format(int cylinder, int head, std::span<const sector_address> fields, int data_size_code,
               std::uint8_t fill) override;
    std::vector<int> track_order(int cylinder, int head) override;
    [[nodiscard]] bool marks_damage() const override { return !device_ && (driver_ == "imd" || driver_ == "edsk"); }
    int write_damaged(int cylinder, int head, int sector, int size_code, std::span<const std::uint8_t> data) override;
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
    std::string temp_;  // the work copy of a new image, beside it
    std::unique_ptr<memory_file> work_;  // the work copy of an existing image
    mode_t mode_ = 0;
    bool read_only_;
    bool device_;
    bool dirty_ = false;
    DSK_PDRIVER dsk_ = nullptr;
    DSK_GEOMETRY geometry_{};
    std::set<sector_place> damaged_;  // written as damaged: marked in the file at the save
};

bool libdsk_medium::open(std::string& damage) {
    std::string target = path_;
    if (!read_only_ && !device_) {
        // libdsk works on a copy in memory; where the save could make no new
        // file beside the image, the image can only be read.
        struct stat info {};
        mode_ = ::stat(path_.c_str(), &info) == 0 ? (info.st_mode & 07777) : new_file_mode();
        const auto bytes = read_whole_file(path_);
        if (bytes && file_can_be_made_beside(path_, mode_)) {
            work_ = std::make_unique<memory_file>(*bytes);
            target = work_->path();
        }
        if (target.empty() || target == path_) {
            const int why = errno;
            work_.reset();
            target = path_;
            read_only_ = true;
            set_write_protection("no work copy of the image can be made beside it in " + directory_of(path_) + " (" +
                                 std::strerror(why) + ")");
        }
    }
    if (dsk_open(&dsk_, target.c_str(), driver_.c_str(), nullptr) != DSK_ERR_OK) {
        dsk_ = nullptr;
        return false;
    }
    damage = probe_problem(dsk_, device_);
    if (!damage.empty()) {
        dsk_close(&dsk_);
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

std::vector<int> libdsk_medium::track_order(int cylinder, int head) {
    std::vector<int> order;
    if (dsk_ == nullptr || device_) { return order; }  // a drive's order would cost a read of the track
    dsk_psect_t count = 0;
    DSK_FORMAT* ids = nullptr;
    if (dsk_ptrackids(dsk_, &geometry_, static_cast<dsk_pcyl_t>(cylinder), static_cast<dsk_phead_t>(head), &count,
                      &ids) == DSK_ERR_OK &&
        ids != nullptr) {
        for (dsk_psect_t i = 0; i < count; ++i) { order.push_back(static_cast<int>(ids[i].fmt_sector)); }
    }
    if (ids != nullptr) { dsk_free(ids); }
    return order;
}

int libdsk_medium::read(int cylinder, int head, int sector, int size_code, std::span<std::uint8_t> data) {
    if (dsk_ == nullptr) { return bios_no_address_mark; }
    int deleted = 0;
    const auto c = static_cast<dsk_pcyl_t>(cylinder);
    const auto h = static_cast<dsk_phead_t>(head);
    const dsk_err_t error = dsk_xread(dsk_, &geometry_, data.data(), c, h, c, h, static_cast<dsk_psect_t>(sector),
                                      bytes_of(size_code), &deleted);
    if (error == DSK_ERR_OK && damaged_.contains({cylinder, head, sector})) { return bios_data_error; }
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
    if (error == DSK_ERR_OK) {
        dirty_ = true;
        damaged_.erase({cylinder, head, sector});
    }
    if (error == DSK_ERR_NOADDR || error == DSK_ERR_NODATA) { return bios_sector_not_found; }
    return status_of(error);
}

int libdsk_medium::write_damaged(int cylinder, int head, int sector, int size_code, std::span<const std::uint8_t> data) {
    if (!marks_damage()) { return bios_bad_command; }
    const int status = write(cylinder, head, sector, size_code, data);
    if (status == bios_ok) { damaged_.insert({cylinder, head, sector}); }
    return status;
}

int libdsk_medium::format(int cylinder, int head, std::span<const sector_address> fields, int data_size_code,
                          std::uint8_t fill) {
    if (read_only_) { return bios_write_protected; }
    if (dsk_ == nullptr) {
        // A blank disc: the image is made (in the copy) by its first format.
        mode_ = new_file_mode();
        temp_ = make_temp_beside(path_, mode_);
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
    if (error == DSK_ERR_OK) {
        dirty_ = true;
        std::erase_if(damaged_, [&](const sector_place& p) {
            return std::get<0>(p) == cylinder && std::get<1>(p) == head;
        });
    }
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
    const std::unique_ptr<memory_file> work = std::move(work_);
    if (!dirty_) {
        if (!temp.empty() && ::unlink(temp.c_str()) != 0 && errno != ENOENT) {
            report("The work copy " + temp + " of the disc image " + path_ + " could not be removed (" +
                   std::strerror(errno) + ").\n");
            return -1;
        }
        return 0;
    }
    dirty_ = false;
    if (closed != DSK_ERR_OK) {
        if (!temp.empty()) { ::unlink(temp.c_str()); }
        report("The disc image " + path_ + " was not saved (" + dsk_strerror(closed) + "); the file is unchanged.\n");
        return -1;
    }
    // The file libdsk wrote, its IMD tracks given the rate of the medium (see
    // imd_rate.h; one not walked is kept as libdsk wrote it), its damaged
    // sectors marked.
    auto bytes = read_whole_file(temp.empty() ? work->path() : temp);
    int why = errno;
    if (!temp.empty()) { ::unlink(temp.c_str()); }
    if (bytes && driver_ == "imd") { imd_set_250k_rate(*bytes); }
    if (bytes && !mark_damaged_sectors(*bytes, driver_, damaged_)) {
        bytes.reset();
        why = EIO;
    }
    if (!bytes) {
        report("The disc image " + path_ + " was not saved (" + std::strerror(why) + "); the file is unchanged.\n");
        return -1;
    }
    return save_bytes(path_, *bytes, mode_) ? 0 : -1;
}

// Formats libdsk can only read (or that the program does not write back):
// each driver checks its own file signature.
constexpr const char* read_only_drivers[] = {"tele", "copyqm", "apridisk", "qrst", "sap"};

}  // namespace

// libdsk reports its progress ("Checking compression...") on the terminal
// unless a program gives it somewhere else to go.
void silence_libdsk() {
    static bool done = false;
    if (!done) {
        dsk_reportfunc_set(quiet_report, quiet_report_end);
        done = true;
    }
}

std::unique_ptr<saved_medium> open_libdsk_medium(const std::string& path, const std::string& driver,
                                                 bool read_only, bool device, std::string& damage) {
    damage.clear();
    auto medium = std::make_unique<libdsk_medium>(path, driver, read_only, device);
    if (!medium->open(damage)) { return nullptr; }
    return medium;
}

std::unique_ptr<saved_medium> blank_libdsk_medium(const std::string& path, const std::string& driver) {
    return std::make_unique<libdsk_medium>(path, driver, false, false);
}

std::string read_only_driver(const std::string& path) {
    for (const char* driver : read_only_drivers) {
        DSK_PDRIVER probe = nullptr;
        if (dsk_open(&probe, path.c_str(), driver, nullptr) == DSK_ERR_OK) {
            dsk_close(&probe);
            return driver;
        }
    }
    return {};
}


std::string read_only_kind_name(const std::string& driver) {
    if (driver == "tele") { return "TeleDisk"; }
    if (driver == "copyqm") { return "CopyQM"; }
    if (driver == "apridisk") { return "Apridisk"; }
    if (driver == "qrst") { return "QRST"; }
    if (driver == "sap") { return "SAP"; }
    return driver;
}

}  // namespace kov::disc_media
