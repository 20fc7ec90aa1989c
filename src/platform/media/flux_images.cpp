// Which flux or bitstream image a file is, and its disc.
#include "platform/media/flux_images.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/media/flux_medium.h"
#include "platform/media/hfe_disc.h"

namespace kov::disc_media {

namespace {

// The length is tested first, so a short or empty start is never read past its end. The comparison
// runs over the mark's own length and not up to a zero byte, so a mark may hold a zero.
bool marked(std::span<const std::uint8_t> start, std::string_view mark) {
    return start.size() >= mark.size() &&
           std::string_view(reinterpret_cast<const char*>(start.data()), mark.size()) == mark;
}

std::string base_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
// Gives something that can be opened as a folder in every case: "track00.0.raw" gives ".",
// "/track00.0.raw" gives "/" and not an empty string, "/d/track00.0.raw" gives "/d".
std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool kryoflux_name(const std::string& name) { return kryoflux_name_prefix(name).has_value(); }

// The kind a file's name calls it, with what that kind begins with.
struct named_kind {
    flux_kind kind = flux_kind::none;
    const char* name = "";   // "an SCP flux image"
    const char* mark = "";   // what it begins with, in words
    std::size_t header = 0;  // the bytes its header takes at least
};

// Endings are compared in lower case, so DISC.SCP counts as .scp; only A to Z are folded, whatever
// the locale. The KryoFlux test gets the name as it is spelled.
named_kind kind_named(const std::string& path) {
    const std::string base = base_of(path);
    std::string lower = base;
    for (char& c : lower) { c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }
    if (lower.ends_with(".scp")) { return {flux_kind::scp, "an SCP flux image", "the letters SCP", 16}; }
    if (lower.ends_with(".hfe")) { return {flux_kind::hfe, "an HFE image", "HXCPICFE or HXCHFEV3", 8}; }
    if (lower.ends_with(".mfm")) { return {flux_kind::hxc_mfm, "an HxC MFM image", "HXCMFM", 7}; }
    if (kryoflux_name(base)) {
        return {flux_kind::kryoflux, "a KryoFlux stream file", "a stream information or device block", 4};
    }
    return {};
}

}  // namespace

// Sets the kind the name claims against the kind flux_kind_of finds in the contents. An .scp file
// that begins with HXCPICFE therefore gets a sentence too.
std::string flux_name_mismatch(const std::string& path) {
    const named_kind named = kind_named(path);
    if (named.kind == flux_kind::none) { return {}; }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) { return {}; }
    // 16 bytes is the most flux_kind_of asks for, to accept an SCP header.
    std::array<std::uint8_t, 16> start{};
    std::size_t got = 0;
    // O_NONBLOCK keeps the open from waiting for a writer, should the path have become a pipe
    // since the stat.
    if (const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
        const ssize_t n = ::pread(fd, start.data(), start.size(), 0);
        got = n > 0 ? static_cast<std::size_t>(n) : 0;
        ::close(fd);
    }
    // Only the bytes really read count. With the array's zero filling included, a 6-byte file
    // holding just HXCMFM would match the 7-byte mark that ends in a zero.
    const std::span<const std::uint8_t> head(start.data(), got);
    if (flux_kind_of(head, path) == named.kind) { return {}; }
    if (info.st_size == 0) { return std::string("it is empty, not ") + named.name; }
    // The mark is there, the rest of the header is not.
    if (named.kind == flux_kind::scp && marked(head, "SCP")) {
        // A file of 10 bytes that begins with SCP comes here: the mark matches, but flux_kind_of
        // wants 16 bytes and answers none.
        return "it is " + std::to_string(info.st_size) + " bytes long, too short for " + named.name +
               " (its header alone is 16 bytes): the file is cut short";
    }
    return std::string("it is not ") + named.name + ": it does not begin with " + named.mark;
}

// True only for a proven mismatch: a file that cannot be opened or read through gives false, as
// does one without a checksum.
bool scp_checksum_wrong(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) { return false; }
    // The source takes the descriptor over, so no return below closes it.
    const auto bytes = file_bytes(fd);
    std::array<std::uint8_t, 16> header{};
    if (!bytes->read_at(0, header)) { return false; }
    // Stored lowest byte first: 78 56 34 12 is 0x12345678. Each byte is widened before its shift,
    // since a top byte of 80h or more would not fit a signed int.
    const std::uint32_t stored = static_cast<std::uint32_t>(header[12]) | static_cast<std::uint32_t>(header[13]) << 8 |
                                 static_cast<std::uint32_t>(header[14]) << 16 | static_cast<std::uint32_t>(header[15]) << 24;
    if (stored == 0) { return false; }
    // Unsigned, so a long file's sum wraps at 32 bits, the width of the stored one.
    std::uint32_t sum = 0;
    std::vector<std::uint8_t> block(std::size_t{1} << 20);
    for (std::uint64_t at = header.size(); at < bytes->size();) {
        // read_at refuses a range that passes the end, so the last block is cut to fit: after the
        // header, 1,048,676 bytes are read as 1,048,576 and then 100.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), bytes->size() - at));
        if (!bytes->read_at(at, std::span(block).first(n))) { return false; }
        for (std::size_t i = 0; i < n; ++i) { sum += block[i]; }
        at += n;
    }
    return sum != stored;
}

// The contents decide; the path matters only for KryoFlux, whose short first block is too weak a
// mark alone.
flux_kind flux_kind_of(std::span<const std::uint8_t> start, const std::string& path) {
    if (marked(start, "SCP") && start.size() >= 16) { return flux_kind::scp; }
    if (marked(start, "HXCPICFE") || marked(start, "HXCHFEV3")) { return flux_kind::hfe; }
    // The length is given because a view made from the literal alone would stop before its zero
    // byte.
    if (marked(start, std::string_view("HXCMFM\0", 7))) { return flux_kind::hxc_mfm; }
    // A stream begins with an out-of-band block: stream information or the device's.
    if (start.size() >= 4 && start[0] == 0x0D && start[1] >= 0x01 && start[1] <= 0x04 && kryoflux_name(base_of(path))) {
        return flux_kind::kryoflux;
    }
    return flux_kind::none;
}

bool kryoflux_folder(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) { return false; }
    // A folder is looked at again only when its entries changed: the drives
    // ask of every directory they hold, a big one would be listed each time.
    struct seen {
        // Tells apart another folder moved to the same path, whose time of change could be equal.
        ino_t inode;
        timespec changed;
        bool stream_files;
    };
    static std::map<std::string, seen> folders;
    const auto it = folders.find(path);
    if (it != folders.end() && it->second.inode == info.st_ino && it->second.changed.tv_sec == info.st_mtim.tv_sec &&
        it->second.changed.tv_nsec == info.st_mtim.tv_nsec) {
        return it->second.stream_files;
    }
    const bool stream_files = kryoflux_prefix(path).has_value();
    // The time kept was taken before the listing, so an entry added meanwhile can still show as a
    // change at the next call.
    folders[path] = {info.st_ino, info.st_mtim, stream_files};
    return stream_files;
}

std::unique_ptr<saved_medium> open_flux_image(const std::string& path, flux_kind kind, bool read_only,
                                              std::string& damage, const std::string& shown) {
    std::unique_ptr<track_source> source;
    std::string protection;
    // Handled before any open, as a KryoFlux image is a folder with a file for each track side.
    // Given /d/game05.1.raw, it opens /d with the prefix "game".
    if (kind == flux_kind::kryoflux) {
        // Named as the folder, the prefix its files share; named by a file, that file's.
        source = kryoflux_folder(path) ? open_kryoflux(path, damage)
                                       : open_kryoflux(folder_of(path), damage,
                                                       kryoflux_name_prefix(base_of(path)).value_or(""));
        protection = "it is a KryoFlux stream image, a write-protected image kind that the program reads but never "
                     "writes";
    } else {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            damage = "it cannot be read";
            return nullptr;
        }
        auto bytes = file_bytes(fd);
        switch (kind) {
        case flux_kind::scp:
            source = open_scp(std::move(bytes), damage);
            protection = "it is an SCP flux image, a write-protected image kind that the program reads but never "
                         "writes";
            break;
        // Goes by path and returns a medium of its own, because the one from make_track_medium
        // refuses every write and format.
        case flux_kind::hfe: return open_hfe_disc(path, read_only, damage, shown.empty() ? path : shown);
        case flux_kind::hxc_mfm:
            source = open_hxc_mfm(std::move(bytes), damage);
            protection = "it is an HxC MFM image, which the program reads but does not write";
            break;
        default: return nullptr;
        }
    }
    if (source == nullptr) { return nullptr; }
    return make_track_medium(std::move(source), std::move(protection), shown.empty() ? path : shown);
}

// Here HFE goes through the same read-only track medium as the others, having no file to write
// back to.
std::unique_ptr<saved_medium> open_flux_bytes(std::vector<std::uint8_t> bytes, flux_kind kind, std::string& damage) {
    std::unique_ptr<track_source> source;
    switch (kind) {
    case flux_kind::scp: source = open_scp(memory_bytes(std::move(bytes)), damage); break;
    case flux_kind::hfe: source = open_hfe(memory_bytes(std::move(bytes)), damage); break;
    case flux_kind::hxc_mfm: source = open_hxc_mfm(memory_bytes(std::move(bytes)), damage); break;
    default: damage = "its kind is not read from memory"; return nullptr;
    }
    if (source == nullptr) { return nullptr; }
    // With no name passed, the medium's report on a dump made without double-stepping leaves the
    // name out.
    return make_track_medium(std::move(source), "");
}

}  // namespace kov::disc_media
