// KryoFlux stream files, one per track side (trackCC.H.raw): flux values
// of one, two or three bytes in sample clock ticks, overflow codes that add
// 65536 to the next, no-ops, and out-of-band blocks (stream information,
// index, stream end, end of file) whose positions count only in-band bytes.
// A drive's speed is read from the time between its indexes.
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/media/flux_medium.h"

namespace kov::disc_media {

namespace {

constexpr double sample_clock_hz = 48054857.142857 / 2.0;
constexpr double tick_ns = 1.0e9 / sample_clock_hz;
// A stream file bigger than this (some 40 revolutions) is no track's.
constexpr std::uint64_t largest_stream_bytes = std::uint64_t{8} << 20;

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// NAMEcc.h.raw
std::string track_name(const std::string& prefix, int cylinder, int head) {
    char name[16];
    std::snprintf(name, sizeof name, "%02d.%d.raw", cylinder, head);
    return prefix + name;
}

// Revolutions run from index to index. A stream begins wherever the drive
// was when the read started, so the flux before its first index is the
// rest of a revolution: the whole pass reads it too (it can hold the one
// good copy of a sector) and counts it with the first revolution, which
// therefore ends at the second index. The first revolution decoded alone is
// the one from the first index to the second: when every sector of it reads
// whole, each is `good` in the whole pass too, whatever the stretch before
// it held.
class kryoflux_source final : public track_source {
public:
    kryoflux_source(std::string folder, std::string prefix) : folder_(std::move(folder)), prefix_(std::move(prefix)) {}

    [[nodiscard]] std::string track_damage(int cylinder, int head) const override {
        const auto it = damage_.find({cylinder, head});
        return it == damage_.end() ? std::string{} : it->second;
    }

    bool read_track(int cylinder, int head, track_cells& out) override {
        if (!load(cylinder, head)) { return false; }
        // The first index (or the stream's start, where one fell) opens the
        // first revolution; the ones after it end a revolution each.
        const std::span<const std::size_t> ends =
            index_.empty() ? std::span<const std::size_t>{} : std::span(index_).subspan(1);
        cells_of_flux(flux_, ends, out, cells_);
        return true;
    }

    bool read_first_revolution(int cylinder, int head, track_cells& out) override {
        if (!load(cylinder, head) || index_.size() < 2) { return false; }
        // With nothing after the second index the whole pass is no longer.
        if (index_[1] >= flux_.size()) { return false; }
        separate_flux(std::span(flux_).subspan(index_[0], index_[1] - index_[0]), cells_.front(), out.stream);
        out.revolution_starts.assign(1, 0);
        return true;
    }

private:
    // The flux and indexes of one track side's stream file into flux_ and
    // index_, kept for the next call on the same side.
    bool load(int cylinder, int head) {
        if (loaded_ == std::pair{cylinder, head}) { return !flux_.empty(); }
        loaded_ = {cylinder, head};
        flux_.clear();
        index_.clear();
        cells_.clear();
        if (cylinder < 0 || cylinder > 99 || head < 0 || head > 1) { return false; }
        const std::string name = track_name(prefix_, cylinder, head);
        const int fd = ::open((folder_ + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // Past the last track, or the second side of a one-sided dump, no
            // file is due: the note says only that there is none.
            damage_[{cylinder, head}] = "the dump has no track file " + name;
            return false;
        }
        const auto bytes = file_bytes(fd);
        if (bytes->size() == 0 || bytes->size() > largest_stream_bytes) {
            damage_[{cylinder, head}] = "the track file " + name + (bytes->size() == 0 ? " is empty" : " is too big");
            return false;
        }
        std::vector<std::uint8_t> stream(static_cast<std::size_t>(bytes->size()));
        if (!bytes->read_at(0, stream)) {
            damage_[{cylinder, head}] = "the track file " + name + " cannot be read";
            return false;
        }
        std::string damage;
        // A damaged stream gives what came before the damage.
        if (!kryoflux_stream_flux(stream, flux_, index_, damage)) {
            damage_[{cylinder, head}] = "the track file " + name + " is cut short or damaged (" + damage + ")";
        }
        if (flux_.empty()) {
            index_.clear();
            return false;
        }
        // The drive's speed in each revolution, from index to index: the
        // flux before the first index is taken at the first one's.
        cells_.clear();
        for (std::size_t k = 0; k + 1 < index_.size(); ++k) {
            double ns = 0;
            for (std::size_t i = index_[k]; i < index_[k + 1]; ++i) { ns += flux_[i]; }
            cells_.push_back(revolution_cell_ns(ns));
        }
        return true;
    }

    std::string folder_;
    std::string prefix_;
    std::map<std::pair<int, int>, std::string> damage_;  // per track side read: what was wrong with its file
    std::vector<std::uint32_t> flux_;  // one track side's, reused
    std::vector<std::size_t> index_;
    std::vector<double> cells_;  // each revolution's nominal cell
    std::pair<int, int> loaded_{-1, -1};
};

}  // namespace

bool kryoflux_stream_flux(std::span<const std::uint8_t> s, std::vector<std::uint32_t>& flux_ns,
                          std::vector<std::size_t>& index_at, std::string& damage) {
    std::uint64_t overflow = 0;
    std::uint64_t stream_pos = 0;  // in-band bytes so far
    std::vector<std::uint64_t> flux_pos;  // each flux value's stream position, for the index blocks
    std::vector<std::uint32_t> index_pos;
    const auto put = [&](std::uint64_t ticks, std::size_t bytes) {
        flux_pos.push_back(stream_pos);
        const double ns = static_cast<double>(overflow + ticks) * tick_ns;
        flux_ns.push_back(ns >= 4.0e9 ? 0xFFFFFFFFU : static_cast<std::uint32_t>(ns + 0.5));
        overflow = 0;
        stream_pos += bytes;
    };
    std::size_t i = 0;
    bool ended = false;
    while (i < s.size() && !ended) {
        const std::uint8_t b = s[i];
        const std::size_t left = s.size() - i;
        if (b <= 0x07) {
            if (left < 2) { break; }
            put(static_cast<std::uint64_t>(b) << 8 | s[i + 1], 2);
            i += 2;
        } else if (b >= 0x08 && b <= 0x0A) {  // no-ops of 1, 2, 3 bytes
            const std::size_t n = b - 0x07U;
            if (left < n) { break; }
            stream_pos += n;
            i += n;
        } else if (b == 0x0B) {
            overflow += 0x10000;
            stream_pos += 1;
            ++i;
        } else if (b == 0x0C) {
            if (left < 3) { break; }
            put(static_cast<std::uint64_t>(s[i + 1]) << 8 | s[i + 2], 3);
            i += 3;
        } else if (b == 0x0D) {
            if (left < 4) { break; }
            const std::uint8_t kind = s[i + 1];
            const std::size_t size = static_cast<std::size_t>(s[i + 2] | s[i + 3] << 8);
            if (kind == 0x0D) {  // end of file
                ended = true;
                break;
            }
            if (left - 4 < size) { break; }
            const std::span<const std::uint8_t> payload = s.subspan(i + 4, size);
            switch (kind) {
            case 0x01: break;  // stream information
            case 0x02:
                if (size >= 12) { index_pos.push_back(le32(payload, 0)); }
                break;
            case 0x03: ended = true; break;  // stream end
            case 0x04: break;  // the device's information, as text
            default: damage = "a stream block of an unknown kind"; return false;
            }
            i += 4 + size;
        } else {
            put(b, 1);
            ++i;
        }
    }
    if (!ended) {
        damage = "a stream that never ends";
        return false;
    }
    // An index names the stream position of the flux value it fell in.
    for (const std::uint32_t p : index_pos) {
        const auto at = static_cast<std::size_t>(std::lower_bound(flux_pos.begin(), flux_pos.end(), p) - flux_pos.begin());
        if (at < flux_ns.size()) { index_at.push_back(at); }
    }
    std::sort(index_at.begin(), index_at.end());
    index_at.erase(std::unique(index_at.begin(), index_at.end()), index_at.end());
    return true;
}

std::optional<std::string> kryoflux_name_prefix(const std::string& name) {
    // NAMEcc.h.raw: two digits, a dot, the side, ".raw" (8 characters after NAME).
    if (name.size() < 8 || !name.ends_with(".raw")) { return std::nullopt; }
    const std::size_t at = name.size() - 8;
    const auto digit = [&](std::size_t i) { return name[i] >= '0' && name[i] <= '9'; };
    if (!digit(at) || !digit(at + 1) || name[at + 2] != '.' || (name[at + 3] != '0' && name[at + 3] != '1')) {
        return std::nullopt;
    }
    return name.substr(0, at);
}

std::optional<std::string> kryoflux_prefix(const std::string& folder) {
    struct stat info {};
    if (::stat((folder + "/track00.0.raw").c_str(), &info) == 0 && S_ISREG(info.st_mode)) { return "track"; }
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) { return std::nullopt; }
    std::map<std::string, int> files;  // per prefix
    while (const dirent* entry = ::readdir(listing)) {
        if (const auto prefix = kryoflux_name_prefix(entry->d_name)) { ++files[*prefix]; }
    }
    ::closedir(listing);
    // The dump is the prefix most files share (a stray file of another name
    // does not take it over); the first in order on a tie.
    std::optional<std::string> best;
    int most = 0;
    for (const auto& [prefix, count] : files) {
        if (count > most) {
            best = prefix;
            most = count;
        }
    }
    return best;
}

std::unique_ptr<track_source> open_kryoflux(const std::string& folder, std::string& damage, const std::string& prefix) {
    const std::optional<std::string> found = prefix.empty() ? kryoflux_prefix(folder) : prefix;
    if (!found) {
        damage = "the folder holds no stream file (NAMEcc.h.raw)";
        return nullptr;
    }
    return std::make_unique<kryoflux_source>(folder, *found);
}

}  // namespace kov::disc_media
