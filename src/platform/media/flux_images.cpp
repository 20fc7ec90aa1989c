// Which flux or bitstream image a file is, and its disc.
#include "platform/media/flux_images.h"

#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/media/flux_medium.h"
#include "platform/media/hfe_disc.h"

namespace kov::disc_media {

namespace {

bool marked(std::span<const std::uint8_t> start, std::string_view mark) {
    return start.size() >= mark.size() &&
           std::string_view(reinterpret_cast<const char*>(start.data()), mark.size()) == mark;
}

std::string base_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// trackCC.H.raw
bool kryoflux_name(const std::string& name) {
    const auto digit = [&](std::size_t i) { return name[i] >= '0' && name[i] <= '9'; };
    return name.size() == 13 && name.starts_with("track") && digit(5) && digit(6) && name[7] == '.' &&
           (name[8] == '0' || name[8] == '1') && name.ends_with(".raw");
}

}  // namespace

flux_kind flux_kind_of(std::span<const std::uint8_t> start, const std::string& path) {
    if (marked(start, "SCP") && start.size() >= 16) { return flux_kind::scp; }
    if (marked(start, "HXCPICFE") || marked(start, "HXCHFEV3")) { return flux_kind::hfe; }
    if (marked(start, std::string_view("HXCMFM\0", 7))) { return flux_kind::hxc_mfm; }
    // A stream begins with an out-of-band block: stream information or the device's.
    if (start.size() >= 4 && start[0] == 0x0D && start[1] >= 0x01 && start[1] <= 0x04 && kryoflux_name(base_of(path))) {
        return flux_kind::kryoflux;
    }
    return flux_kind::none;
}

bool kryoflux_folder(const std::string& path) {
    struct stat info {};
    return ::stat((path + "/track00.0.raw").c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::unique_ptr<saved_medium> open_flux_image(const std::string& path, flux_kind kind, bool read_only,
                                              std::string& damage, const std::string& shown) {
    std::unique_ptr<track_source> source;
    std::string protection;
    if (kind == flux_kind::kryoflux) {
        source = open_kryoflux(kryoflux_folder(path) ? path : folder_of(path), damage);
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

std::unique_ptr<saved_medium> open_flux_bytes(std::vector<std::uint8_t> bytes, flux_kind kind, std::string& damage) {
    std::unique_ptr<track_source> source;
    switch (kind) {
    case flux_kind::scp: source = open_scp(memory_bytes(std::move(bytes)), damage); break;
    case flux_kind::hfe: source = open_hfe(memory_bytes(std::move(bytes)), damage); break;
    case flux_kind::hxc_mfm: source = open_hxc_mfm(memory_bytes(std::move(bytes)), damage); break;
    default: damage = "its kind is not read from memory"; return nullptr;
    }
    if (source == nullptr) { return nullptr; }
    return make_track_medium(std::move(source), "");
}

}  // namespace kov::disc_media
