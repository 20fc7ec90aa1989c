// Floppy drives: what each holds (an image file, a blank disc, a floppy
// device or a host directory), opened at the first access of an operation
// and saved when the operation ends.
#include "platform/media/floppy_images.h"

#include <array>
#include <map>
#include <memory>
#include <string_view>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/media/compressed_images.h"
#include "platform/media/flat_image.h"
#include "platform/media/flux_images.h"
#include "platform/media/hfe_writer.h"
#include "platform/media/image_checks.h"
#include "platform/media/image_files.h"
#include "platform/media/libdsk_image.h"
#include "platform/media/saved_medium.h"
#include "platform/machine_config.h"
#include "platform/host/owned_fd.h"
#include "platform/host/run_locks.h"
#include "platform/host/stop_signals.h"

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
    [[nodiscard]] bool refused() const override { return true; }
    int read(int, int, int, int, std::span<std::uint8_t>) override { return bios_no_address_mark; }
    int write(int, int, int, int, std::span<const std::uint8_t>) override { return bios_write_protected; }
    int format(int, int, std::span<const sector_address>, int, std::uint8_t) override {
        return bios_write_protected;
    }
    int finish() override { return 0; }
};

// The images libdsk reads and writes: the mark each begins with and the
// libdsk driver that opens it, tried in this order.
struct writable_kind {
    std::string_view mark;
    const char* driver;
};
constexpr std::array<writable_kind, 4> writable_kinds = {{
    {"IMD ", "imd"},
    {"EXTENDED CPC DSK", "edsk"},
    {"MV - CPC", "dsk"},
    {std::string_view("LBS\x01", 4), "ldbs"},
}};

// The libdsk driver for an image that libdsk reads and writes, from its magic.
std::string writable_driver(const std::vector<std::uint8_t>& bytes) {
    for (const writable_kind& kind : writable_kinds) {
        if (starts_with(bytes, kind.mark)) { return kind.driver; }
    }
    return {};
}

std::unique_ptr<saved_medium> refuse_damaged(const std::string& what, const std::string& why) {
    report(what + " is damaged (" + why + ") and cannot be used.\n");
    return std::make_unique<refused_medium>();
}

std::unique_ptr<saved_medium> open_unpacked_image(const std::string& path, const std::string& shown);
std::unique_ptr<saved_medium> or_refused(std::unique_ptr<saved_medium> medium) {
    return medium != nullptr ? std::move(medium) : std::make_unique<refused_medium>();
}


// An image read whole, as the backends below are handed it.
struct image_bytes {
    const std::string& path;         // where the image is and is saved
    const std::string& libdsk_path;  // the file libdsk opens: path, or the memory file of a pipe ("" none)
    const std::string& shown;        // the name messages give it
    std::vector<std::uint8_t>& bytes;
    bool read_only;
    bool unpack;    // a compressed image is opened for the disc inside
    bool streamed;  // read once from a pipe, held in memory, never saved
    // Only the file's first bytes are held (see open_image_file): the kinds
    // read from the file as they are used are tried, no other.
    bool start_only = false;
};

// One kind of disc image, as a disc-image library's driver registry keeps
// it: the test of its mark (the bytes it begins with), the test of its size
// and what makes its medium. Tried in table order: the first kind whose tests
// pass makes the medium; a maker's nullptr passes the image on to the next.
struct image_backend {
    std::string_view kind;
    bool (*marked)(const image_bytes&);  // nullptr: any image
    bool (*size_fits)(std::uint64_t);    // nullptr: any size
    std::unique_ptr<saved_medium> (*make)(image_bytes&);
    bool streamed_too;                   // also for the disc of a pipe
    bool from_start = false;             // told by the file's first bytes, read from the file as used
};

// A kind that libdsk reads and writes, opened by its driver: a failure is the
// last word on the image.
std::unique_ptr<saved_medium> make_writable(image_bytes& image, const char* driver) {
    std::string damage;
    if (!image.libdsk_path.empty()) {
        if (auto medium = open_libdsk_medium(image.libdsk_path, driver, image.read_only, false, damage);
            medium != nullptr) {
            return medium;
        }
        if (!damage.empty()) { return refuse_damaged("The disc image " + image.shown, damage); }
    }
    report("The disc image " + image.shown + " cannot be opened.\n");
    return std::make_unique<refused_medium>();
}

template <std::size_t kind>
bool writable_marked(const image_bytes& image) {
    return starts_with(image.bytes, writable_kinds[kind].mark);
}
template <std::size_t kind>
std::unique_ptr<saved_medium> writable_maker(image_bytes& image) {
    return make_writable(image, writable_kinds[kind].driver);
}

std::unique_ptr<saved_medium> make_flat(image_bytes& image) {
    // Bytes from a pipe stay for the next operation of the run.
    if (image.streamed) { return make_flat_medium(image.path, image.read_only, image.bytes); }
    return make_flat_medium(image.path, image.read_only, std::move(image.bytes));
}

// The kinds libdsk only reads, told by its probe of the file; nullptr when
// the probe names none or the driver cannot open it undamaged.
std::unique_ptr<saved_medium> make_read_only_kind(image_bytes& image) {
    if (image.libdsk_path.empty()) { return nullptr; }
    const std::string driver = read_only_driver(image.libdsk_path);
    if (driver.empty()) { return nullptr; }
    std::string damage;
    if (auto medium = open_libdsk_medium(image.libdsk_path, driver, true, false, damage); medium != nullptr) {
        if (!image.streamed) {
            medium->set_write_protection("it is a " + read_only_kind_name(driver) +
                                         " image, a write-protected image kind that the program reads but "
                                         "never writes");
        }
        return medium;
    }
    if (!damage.empty()) { return refuse_damaged("The disc image " + image.shown, damage); }
    return nullptr;
}

std::unique_ptr<saved_medium> open_flux_file(const std::string& path, const std::string& shown, flux_kind kind,
                                             bool read_only);

// A flux or bitstream image: from the file a track at a time, or from the
// bytes of a pipe.
bool flux_marked(const image_bytes& image) {
    const flux_kind kind = flux_kind_of(image.bytes, image.path);
    return kind != flux_kind::none && !(image.streamed && kind == flux_kind::kryoflux);
}
std::unique_ptr<saved_medium> make_flux(image_bytes& image) {
    const flux_kind kind = flux_kind_of(image.bytes, image.path);
    if (!image.streamed) { return open_flux_file(image.path, image.shown, kind, image.read_only); }
    std::string damage;
    if (auto medium = open_flux_bytes(image.bytes, kind, damage); medium != nullptr) { return medium; }
    return refuse_damaged("The disc image " + image.shown, damage);
}

constexpr std::array<image_backend, 10> image_backends = {{
    // Marks no other kind begins with; a file of them is never read whole.
    {"flux and bitstream", flux_marked, nullptr, make_flux, true, true},
    {"compressed",
     [](const image_bytes& image) { return image.unpack && compression_of(image.bytes) != compression::none; },
     nullptr,
     [](image_bytes& image) {
         return or_refused(open_compressed_image(image.path, image.read_only, image.bytes, open_unpacked_image));
     },
     false},
    // Before any loader sees it: a structure known to crash libdsk.
    {"known to crash libdsk", [](const image_bytes& image) { return !image_known_to_crash(image.bytes).empty(); },
     nullptr,
     [](image_bytes& image) {
         return refuse_damaged("The disc image " + image.shown, image_known_to_crash(image.bytes));
     },
     true},
    {"IMD", writable_marked<0>, nullptr, writable_maker<0>, true},
    {"EDSK", writable_marked<1>, nullptr, writable_maker<1>, true},
    {"DSK", writable_marked<2>, nullptr, writable_maker<2>, true},
    {"LDBS", writable_marked<3>, nullptr, writable_maker<3>, true},
    // A flat disc is known by its size: libdsk's drivers are not asked.
    {"flat, by its size", nullptr, flat_size_fits, make_flat, false},
    {"read-only kinds", nullptr, nullptr, make_read_only_kind, true},
    {"flat", nullptr, nullptr, make_flat, true},
}};

// The medium of the first kind in the table that takes the image.
std::unique_ptr<saved_medium> open_by_kind(image_bytes& image) {
    for (const image_backend& backend : image_backends) {
        if (image.streamed && !backend.streamed_too) { continue; }
        if (image.start_only != backend.from_start && !image.streamed) { continue; }
        if (backend.marked != nullptr && !backend.marked(image)) { continue; }
        if (backend.size_fits != nullptr && !backend.size_fits(image.bytes.size())) { continue; }
        if (auto medium = backend.make(image); medium != nullptr) { return medium; }
    }
    return nullptr;  // the last kind takes any whole image
}

// A medium from image bytes held in memory, never saved: the disc of a
// source that can be read only once. libdsk reads its formats from the
// memory file.
std::unique_ptr<saved_medium> read_only_medium(const std::string& path, std::vector<std::uint8_t>& bytes,
                                               const memory_file& file) {
    image_bytes image{path, file.path(), path, bytes, true, false, true};
    return open_by_kind(image);
}

// What a pipe, FIFO or socket gave, read once for the whole run: a second
// read would find nothing (or another writer's data), and reopening a pipe
// could wait for a writer that never comes. Such a disc is write-protected.
struct streamed_source {
    std::string refusal;  // the message when it gave no usable disc
    std::vector<std::uint8_t> bytes;
    std::unique_ptr<memory_file> file;
};
// By name and by the pipe itself: a new FIFO made under the old name is
// another source.
std::map<std::tuple<std::string, dev_t, ino_t>, streamed_source> streamed_sources;

std::unique_ptr<saved_medium> open_streamed(const std::string& path, const struct stat& info) {
    auto [it, first_time] = streamed_sources.try_emplace({path, info.st_dev, info.st_ino});
    streamed_source& source = it->second;
    if (first_time) {
        std::string why;
        if (auto bytes = read_stream_once(path, why); !bytes) {
            source.refusal = "The disc image " + path + " cannot be read (" + why + ").\n";
        } else if (bytes->empty()) {
            source.refusal = "The disc image " + path + " gave no data (a pipe is read once, when first used).\n";
        } else {
            source.bytes = std::move(*bytes);
            source.file = std::make_unique<memory_file>(source.bytes);
        }
    }
    if (!source.refusal.empty()) {
        report(source.refusal);
        return std::make_unique<refused_medium>();
    }
    auto medium = read_only_medium(path, source.bytes, *source.file);
    if (!medium->refused()) { medium->set_write_protection("it is read from a pipe, once, and never written"); }
    return medium;
}

std::unique_ptr<saved_medium> open_image_file(const std::string& path, const std::string& shown, bool unpack,
                                              bool unsavable = false);
std::unique_ptr<saved_medium> open_image_bytes(const std::string& path, const std::string& shown, bool unpack,
                                               bool read_only);

// The medium, told why it is write-protected unless it knows a reason of its
// own (a kind of image that is only read, no room for a work copy).
std::unique_ptr<saved_medium> protected_because(std::unique_ptr<saved_medium> medium, const std::string& why) {
    if (medium != nullptr && !why.empty() && medium->write_protection().empty() && !medium->refused()) {
        medium->set_write_protection(why);
    }
    return medium;
}
std::unique_ptr<saved_medium> open_unpacked_image(const std::string& path, const std::string& shown) {
    return open_image_file(path, shown, false);
}

// A flux or bitstream image (flux_images.h): only an HFE file is saved.
std::unique_ptr<saved_medium> open_flux_file(const std::string& path, const std::string& shown, flux_kind kind,
                                             bool read_only) {
    std::string damage;
    if (auto medium = open_flux_image(path, kind, read_only, damage, shown); medium != nullptr) {
        // A dump whose checksum is wrong may still be read whole: each
        // sector's own CRCs tell what is good.
        if (kind == flux_kind::scp && scp_checksum_wrong(path)) {
            report("The disc image " + shown + " does not match its SCP checksum: the file may be damaged. It is "
                   "read all the same; each sector's CRC still tells whether it read.\n");
        }
        return medium;
    }
    return refuse_damaged("The disc image " + shown, damage.empty() ? "it cannot be read" : damage);
}

// A regular file's first bytes, for the kinds told by them alone.
std::vector<std::uint8_t> file_start(const std::string& path) {
    owned_fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    std::vector<std::uint8_t> start(16);
    const ssize_t n = fd.get() < 0 ? -1 : ::pread(fd.get(), start.data(), start.size(), 0);
    start.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return start;
}

std::unique_ptr<saved_medium> open_medium(int drive) {
    const std::string& given = machine().drive_path[static_cast<std::size_t>(drive)];
    silence_libdsk();
    const floppy_content content = floppy_drive_content(drive);
    switch (content) {
    case floppy_content::empty: return nullptr;
    case floppy_content::host_directory: return std::make_unique<directory_medium>();
    case floppy_content::device: {
        // The disc is read only once this run holds it: another run's save in
        // between would otherwise be lost, or lose this one's.
        if (!lock_image(given)) {
            report(lock_busy_text("The disc image " + given));
            return std::make_unique<refused_medium>();
        }
        struct stat info {};
        constexpr unsigned floppy_major = 2;  // the PC floppy controller's block devices
        if (::stat(given.c_str(), &info) != 0 || !S_ISBLK(info.st_mode) || major(info.st_rdev) != floppy_major) {
            report("The drive " + given +
                   " is not a floppy drive on the PC's own controller: a USB floppy drive cannot read "
                   "256-byte sectors.\n");
            return std::make_unique<refused_medium>();
        }
        std::string damage;
        const bool read_only = file_read_only(given);
        auto medium = open_libdsk_medium(given, "floppy", read_only, true, damage);
        if (!damage.empty()) { return refuse_damaged("The disc in " + given, damage); }
        return protected_because(std::move(medium), read_only ? "the device cannot be written" : "");
    }
    case floppy_content::image: break;
    }

    if (kryoflux_folder(given)) { return open_flux_file(given, given, flux_kind::kryoflux, true); }
    struct stat info {};
    if (::stat(given.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) { return open_streamed(given, info); }
    // Through a link the real image is locked, read and saved.
    bool unsavable = false;
    const std::string path = image_target(given, unsavable);
    if (!lock_image(path)) {
        report(lock_busy_text("The disc image " + given));
        return std::make_unique<refused_medium>();
    }
    if (!finish_interrupted_save(path)) { return std::make_unique<refused_medium>(); }
    if (image_held_exclusively(path)) { remove_left_copies(path); }
    return open_image_file(path, given, true, unsavable);
}

// A file of a flat disc's size whose start marks no other kind of image
// (compressed, libdsk's formats): that disc, read as it is used rather than
// whole. nullptr when the file is anything else; it is then read whole and
// told apart as always.
std::unique_ptr<saved_medium> open_flat_file(const std::string& path, bool read_only) {
    owned_fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        !flat_size_fits(static_cast<std::uint64_t>(info.st_size))) {
        return nullptr;
    }
    std::vector<std::uint8_t> start(4096);
    const ssize_t n = ::pread(fd.get(), start.data(), start.size(), 0);
    if (n < 0) { return nullptr; }
    start.resize(static_cast<std::size_t>(n));
    if (compression_of(start) != compression::none || !writable_driver(start).empty() ||
        read_only_image_marked(start)) {
        return nullptr;
    }
    return make_flat_medium_of_file(path, read_only, fd.release(), static_cast<std::size_t>(info.st_size));
}

// An image file, or the blank disc of a path that does not exist yet;
// `shown` is the name messages give it, `unsavable` a disc that cannot be
// saved where it is. `unpack`: a compressed one is opened through
// compressed_images.cpp (never again for the disc inside).
std::unique_ptr<saved_medium> open_image_file(const std::string& path, const std::string& shown, bool unpack,
                                              bool unsavable) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (unpack && compression_for_name(path) != compression::none) {
            return or_refused(blank_compressed_image(path, open_unpacked_image));
        }
        // A blank disc; its first format makes the image.
        const std::string kind = image_kind_for_new(path);
        if (kind == "flat") { return make_flat_medium(path, false, {}); }
        if (kind == "hfe") { return make_hfe_medium(path, false, {}); }
        return blank_libdsk_medium(path, kind);
    }
    const bool read_only = unsavable || file_read_only(path);
    const std::string protection = !read_only ? std::string{}
                                   : unsavable ? "it cannot be saved where it is"
                                               : read_only_reason(path);
    if (S_ISREG(info.st_mode)) {
        std::vector<std::uint8_t> start = file_start(path);
        image_bytes image{path, path, shown, start, read_only, unpack, false, true};
        if (auto medium = open_by_kind(image); medium != nullptr) {
            return protected_because(std::move(medium), protection);
        }
    }
    if (S_ISREG(info.st_mode) && flat_size_fits(static_cast<std::uint64_t>(info.st_size))) {
        if (auto flat = open_flat_file(path, read_only); flat != nullptr) {
            flat->set_write_protection(protection);
            return flat;
        }
    }
    return protected_because(open_image_bytes(path, shown, unpack, read_only), protection);
}

// The rest of open_image_file: the image read whole, its kind told by its bytes.
std::unique_ptr<saved_medium> open_image_bytes(const std::string& path, const std::string& shown, bool unpack,
                                               bool read_only) {
    if (struct stat info {}; ::stat(path.c_str(), &info) == 0 &&
                             static_cast<std::uint64_t>(info.st_size) > largest_disc_image) {
        report("The disc image " + shown + " is larger than any disc image (over " +
               std::to_string(largest_disc_image >> 20) + " MB) and cannot be used.\n");
        return std::make_unique<refused_medium>();
    }
    auto bytes = read_whole_file(path);
    if (!bytes) {
        report("The disc image " + shown + " cannot be read.\n");
        return std::make_unique<refused_medium>();
    }
    image_bytes image{path, path, shown, *bytes, read_only, unpack, false};
    return open_by_kind(image);
}

struct open_drive {
    std::string path;
    std::unique_ptr<saved_medium> medium;
    bool unsaved = false;  // its changes are dropped when the operation ends
};
std::array<open_drive, 2> open_drives;

}  // namespace

namespace {

// The kind of image an extension names, or "" for any other name.
std::string image_kind_named(const std::string& path) {
    std::string name = disc_media::base_name_of(path);
    const auto dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string{} : name.substr(dot + 1);
    for (char& c : extension) { c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }
    if (extension == "imd") { return "imd"; }
    if (extension == "dsk") { return "edsk"; }
    if (extension == "ldbs") { return "ldbs"; }
    if (extension == "img" || extension == "raw") { return "flat"; }
    if (extension == "hfe") { return "hfe"; }
    return {};
}

// No floppy image comes near this size; a bigger file is never read whole
// just to find out that it is none.
constexpr off_t largest_image_bytes = off_t{16} << 20;

}  // namespace

floppy_content floppy_drive_content(int drive) {
    if (drive < 0 || drive >= max_drives) { return floppy_content::empty; }
    const std::string& path = machine().drive_path[static_cast<std::size_t>(drive)];
    if (path.empty()) { return floppy_content::empty; }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) { return floppy_content::image; }  // a blank disc to be made
    if (S_ISDIR(info.st_mode)) {
        return disc_media::kryoflux_folder(path) ? floppy_content::image : floppy_content::host_directory;
    }
    if (S_ISBLK(info.st_mode) || S_ISCHR(info.st_mode)) { return floppy_content::device; }
    return floppy_content::image;
}

std::string image_kind_for_new(const std::string& path) {
    const std::string kind = image_kind_named(path);
    return kind.empty() ? "imd" : kind;
}

bool machine_looks_like_image(const std::string& host_path) {
    struct stat named {};
    if (::stat(host_path.c_str(), &named) != 0) { return false; }
    // A folder of KryoFlux stream files is a disc, unless it is a KOV
    // directory too: then the directory is what the name means, as before.
    if (S_ISDIR(named.st_mode)) {
        struct stat index {};
        return disc_media::kryoflux_folder(host_path) && ::stat((host_path + "/KOVYUF.DIR").c_str(), &index) != 0;
    }
    // Only a regular file is opened: opening a device or FIFO can have effects.
    if (!S_ISREG(named.st_mode)) { return false; }
    const int fd = ::open(host_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) { return false; }
    struct stat info {};
    std::vector<std::uint8_t> head(16);
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const ssize_t got = regular ? ::read(fd, head.data(), head.size()) : -1;
    ::close(fd);
    if (got < 0) { return false; }
    head.resize(static_cast<std::size_t>(got));
    // A compressed file is taken for the disc inside; the drive unpacks it.
    if (!writable_driver(head).empty() || compression_of(head) != compression::none) { return true; }
    if (disc_media::flux_kind_of(head, host_path) != disc_media::flux_kind::none) { return true; }
    if (disc_media::flat_size_fits(static_cast<std::uint64_t>(info.st_size))) { return true; }
    if (info.st_size > largest_image_bytes) { return false; }
    // A format libdsk only reads, tried as opening the drive tries it: a file
    // known to crash its loader is an image all the same (the drive refuses
    // it with the reason), and is never handed to libdsk.
    const auto bytes = disc_media::read_whole_file(host_path);
    if (!bytes) { return false; }
    if (!image_known_to_crash(*bytes).empty()) { return true; }
    disc_media::silence_libdsk();
    return !disc_media::read_only_driver(host_path).empty();
}

bool machine_could_make_image(const std::string& host_path) {
    struct stat info {};
    if (::lstat(host_path.c_str(), &info) == 0) { return false; }
    // "new.img.gz" names a compressed flat disc: the kind is the inner name's.
    std::string inner = host_path;
    if (compression_for_name(inner) != compression::none) { inner.resize(inner.rfind('.')); }
    if (image_kind_named(inner).empty()) { return false; }
    const std::string parent = disc_media::directory_of(host_path);
    return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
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
        if (!slot.unsaved) { slot.medium->finish(); }
        slot.medium.reset();
    }
    slot.unsaved = false;
    slot.path = path;
    slot.medium = open_medium(drive);
    return slot.medium.get();
}

void open_floppies_in_lock_order() {
    std::array<std::string, 2> targets;
    for (std::size_t drive = 0; drive < targets.size(); ++drive) {
        const std::string& given = machine().drive_path[drive];
        bool unsavable = false;
        targets[drive] = floppy_drive_content(static_cast<int>(drive)) == floppy_content::image
                             ? image_target(given, unsavable)
                             : given;
    }
    const bool b_first = !targets[1].empty() && !targets[0].empty() && image_locked_before(targets[1], targets[0]);
    floppy_medium(b_first ? 1 : 0);
    floppy_medium(b_first ? 0 : 1);
}

std::string floppy_write_protection(int drive) {
    if (drive < 0 || drive >= 2) { return {}; }
    const open_drive& slot = open_drives[static_cast<std::size_t>(drive)];
    return slot.medium != nullptr ? slot.medium->write_protection() : std::string{};
}

bool floppy_image_refused(int drive) {
    if (drive < 0 || drive >= 2) { return false; }
    const open_drive& slot = open_drives[static_cast<std::size_t>(drive)];
    return slot.medium != nullptr && slot.medium->refused();
}

void drop_floppy_changes(int drive) {
    if (drive < 0 || drive >= 2) { return; }
    // As for an operation a stop signal broke off: the medium goes unsaved
    // with the copy or memory that held its changes. It stays in the drive
    // until then, so that what it says of itself (why it cannot be written)
    // still answers.
    open_drives[static_cast<std::size_t>(drive)].unsaved = true;
}

int save_floppy_media() {
    int result = 0;
    // An operation that a stop signal broke off is not saved: its image
    // stays as it was before the operation (the changes were made in a copy
    // or in memory, which goes with the medium).
    const bool save = !run_interrupted();
    for (open_drive& slot : open_drives) {
        if (save && !slot.unsaved && slot.medium != nullptr && slot.medium->finish() != 0) { result = -1; }
        slot.medium.reset();
        slot.path.clear();
        slot.unsaved = false;
    }
    return result;
}


}  // namespace kov
