// The medium of a flux or bitstream image: tracks decoded when first used,
// sectors taken from the first revolution that read them whole.
#include "platform/media/flux_medium.h"

#include <algorithm>
#include <map>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/media/mfm_track.h"
#include "platform/host/owned_fd.h"

namespace kov::disc_media {

namespace {

class file_source final : public byte_source {
public:
    explicit file_source(int fd) : fd_(fd) {
        struct stat info {};
        if (::fstat(fd_.get(), &info) == 0 && info.st_size > 0) { size_ = static_cast<std::uint64_t>(info.st_size); }
    }
    [[nodiscard]] std::uint64_t size() const override { return size_; }
    [[nodiscard]] bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
        if (offset > size_ || out.size() > size_ - offset) { return false; }
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::pread(fd_.get(), out.data() + done, out.size() - done,
                                      static_cast<off_t>(offset + done));
            if (n <= 0) { return false; }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    owned_fd fd_;
    std::uint64_t size_ = 0;
};

class memory_source final : public byte_source {
public:
    explicit memory_source(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    [[nodiscard]] std::uint64_t size() const override { return bytes_.size(); }
    [[nodiscard]] bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
        if (offset > bytes_.size() || out.size() > bytes_.size() - offset) { return false; }
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
        return true;
    }

private:
    std::vector<std::uint8_t> bytes_;
};

// A sector as the medium keeps it: the copy to read, and how it came.
struct kept_sector {
    mfm_sector copy;
    read_quality state = read_quality::failed;
};

struct decoded_track {
    bool present = false;        // the image holds the track
    bool any_id = false;         // an ID field was found on it
    std::vector<kept_sector> sectors;
};

class track_medium final : public saved_medium {
public:
    track_medium(std::unique_ptr<track_source> source, std::string protection) : source_(std::move(source)) {
        set_write_protection(std::move(protection));
    }

    int read(int cylinder, int head, int sector, int size_code, std::span<std::uint8_t> data) override {
        const decoded_track& track = decoded(cylinder, head);
        if (!track.any_id) { return bios_no_address_mark; }
        const kept_sector* kept = find(track, cylinder, head, sector, size_code);
        if (kept == nullptr) { return bios_sector_not_found; }
        if (kept->state == read_quality::failed) {
            return kept->copy.has_data ? bios_data_error : bios_sector_not_found;
        }
        if (kept->copy.data.size() != data.size()) { return bios_data_error; }
        std::copy(kept->copy.data.begin(), kept->copy.data.end(), data.begin());
        return bios_ok;
    }
    int write(int, int, int, int, std::span<const std::uint8_t>) override { return bios_write_protected; }
    int format(int, int, std::span<const sector_address>, int, std::uint8_t) override {
        return bios_write_protected;
    }
    int finish() override { return 0; }
    std::vector<int> track_order(int cylinder, int head) override {
        std::vector<int> order;  // as the revolutions found them
        for (const kept_sector& kept : decoded(cylinder, head).sectors) { order.push_back(kept.copy.sector); }
        return order;
    }
    read_quality sector_quality(int cylinder, int head, int sector) override {
        const decoded_track& track = decoded(cylinder, head);
        for (const kept_sector& kept : track.sectors) {
            if (kept.copy.cylinder == cylinder && kept.copy.head == head && kept.copy.sector == sector) {
                return kept.state;
            }
        }
        return read_quality::failed;
    }

private:
    static const kept_sector* find(const decoded_track& track, int cylinder, int head, int sector, int size_code) {
        for (const kept_sector& kept : track.sectors) {
            const mfm_sector& s = kept.copy;
            if (s.cylinder == cylinder && s.head == head && s.sector == sector && s.size_code == size_code) {
                return &kept;
            }
        }
        return nullptr;
    }

    const decoded_track& decoded(int cylinder, int head) {
        auto [it, fresh] = tracks_.try_emplace({cylinder, head});
        if (!fresh) { return it->second; }
        decoded_track& track = it->second;
        track_cells cells;
        // Most tracks read whole on the first revolution: the later ones are
        // separated and decoded only when it leaves any doubt.
        if (source_->read_first_revolution(cylinder, head, cells)) {
            std::vector<mfm_sector> found = mfm_decode_track(cells.stream.bits, cells.stream.bit_count);
            if (whole_revolution(found, cells.stream)) {
                track.present = true;
                track.any_id = true;
                keep(track, found, cells.revolution_starts);
                return track;
            }
        }
        track.present = source_->read_track(cylinder, head, cells);
        if (!track.present) { return track; }
        std::vector<mfm_sector> found = mfm_decode_track(cells.stream.bits, cells.stream.bit_count);
        track.any_id = !found.empty();
        keep(track, found, cells.revolution_starts);
        return track;
    }

    // Whether one revolution's sectors are all the track holds, each read
    // whole: every ID and data CRC good, no sync mark left over (an ID field
    // the decoder could not use), sector numbers without a hole, and no gap
    // where a whole sector could hide, across the index included. Any doubt
    // sends the track to the pass over every revolution.
    static bool whole_revolution(const std::vector<mfm_sector>& found, const mfm_bitstream& stream) {
        if (found.size() < 2) { return false; }
        int low = 255;
        int high = 0;
        for (const mfm_sector& s : found) {
            if (!s.id_crc_ok || !s.has_data || !s.data_crc_ok) { return false; }
            low = std::min<int>(low, s.sector);
            high = std::max<int>(high, s.sector);
        }
        if (static_cast<std::size_t>(high - low + 1) != found.size()) { return false; }
        for (std::size_t i = 0; i < found.size(); ++i) {
            for (std::size_t j = i + 1; j < found.size(); ++j) {
                if (found[i].sector == found[j].sector) { return false; }
            }
        }
        if (mfm_count_sync_runs(stream.bits, stream.bit_count) != 2 * found.size()) { return false; }
        // Sectors lie evenly spaced; one missing between two doubles a gap.
        std::size_t spacing = stream.bit_count;
        std::size_t widest = 0;
        for (std::size_t i = 1; i < found.size(); ++i) {
            const std::size_t gap = found[i].bit_offset - found[i - 1].bit_offset;
            spacing = std::min(spacing, gap);
            widest = std::max(widest, gap);
        }
        if (2 * widest >= 3 * spacing) { return false; }
        // The gap across the index is longer by the index gap (about one
        // sector on a full track, a little more on a sparse one): a whole
        // sector more, missing before or after the index, makes it longer
        // than two and a half. A sparse track decodes in the whole pass.
        const std::size_t across = stream.bit_count - found.back().bit_offset + found.front().bit_offset;
        return 2 * across < 5 * spacing;
    }

    // Takes the sectors found into the track: per sector the first copy
    // read whole, or else the best failed one. A copy read whole in the
    // first revolution is good even after a failed one in it (a KryoFlux
    // stream's first revolution can pass a sector twice, first cut off
    // where the stream began).
    static void keep(decoded_track& track, std::vector<mfm_sector>& found,
                     const std::vector<std::size_t>& revolution_starts) {
        for (mfm_sector& s : found) {
            if (!s.id_crc_ok) { continue; }  // whose ID it is, is not known
            const auto revolution = static_cast<std::size_t>(
                std::upper_bound(revolution_starts.begin(), revolution_starts.end(), s.bit_offset) -
                revolution_starts.begin());
            const bool good = s.has_data && s.data_crc_ok;
            const read_quality read_whole = revolution <= 1 ? read_quality::good : read_quality::recovered;
            kept_sector* kept = nullptr;
            for (kept_sector& k : track.sectors) {
                if (k.copy.cylinder == s.cylinder && k.copy.head == s.head && k.copy.sector == s.sector &&
                    k.copy.size_code == s.size_code) {
                    kept = &k;
                }
            }
            if (kept == nullptr) {
                track.sectors.push_back({std::move(s), good ? read_whole : read_quality::failed});
                continue;
            }
            if (kept->state == read_quality::failed && (good || (s.has_data && !kept->copy.has_data))) {
                kept->state = good ? read_whole : read_quality::failed;
                kept->copy = std::move(s);
            }
        }
    }

    std::unique_ptr<track_source> source_;
    std::map<std::pair<int, int>, decoded_track> tracks_;
};

}  // namespace

std::unique_ptr<byte_source> file_bytes(int fd) { return std::make_unique<file_source>(fd); }
std::unique_ptr<byte_source> memory_bytes(std::vector<std::uint8_t> bytes) {
    return std::make_unique<memory_source>(std::move(bytes));
}

void cells_of_flux(std::span<const std::uint32_t> flux_ns, std::span<const std::size_t> revolution_ends,
                   track_cells& out) {
    // A revolution's start in cells is the separator's count at the
    // interval that ends the one before; the last end is the track's.
    std::vector<std::size_t> starts;
    for (const std::size_t end : revolution_ends) {
        if (end >= flux_ns.size()) { break; }
        starts.push_back(end);
    }
    std::vector<std::size_t> cells_at;
    separate_flux(flux_ns, mfm_dd_cell_ns, out.stream, starts, cells_at);
    out.revolution_starts.assign(1, 0);
    out.revolution_starts.insert(out.revolution_starts.end(), cells_at.begin(), cells_at.end());
}

std::unique_ptr<saved_medium> make_track_medium(std::unique_ptr<track_source> source, std::string protection) {
    return std::make_unique<track_medium>(std::move(source), std::move(protection));
}

}  // namespace kov::disc_media
