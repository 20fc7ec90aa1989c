// The medium of a flux or bitstream image: tracks decoded when first used,
// sectors taken from the first revolution that read them whole.
#include "platform/media/flux_medium.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/media/image_files.h"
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
    // Copies whose data field was read whole with a bad CRC, one per pass
    // of the head: where no copy reads, a majority of their bits may.
    std::vector<mfm_sector> damaged;
    // Where its ID field passes under the head, as a part of a revolution
    // from the index (0 to 1), taken from the first revolution that read the ID.
    double turn_position = 0;
};

// More damaged copies than this add nothing to a vote.
constexpr std::size_t most_votes = 15;

int rank(read_quality q) {
    switch (q) {
    case read_quality::good: return 2;
    case read_quality::recovered: return 1;
    default: return 0;
    }
}

// The data field every copy of a sector agrees on by a majority of each
// bit (its CRC bits too), when it reads with a good CRC.
bool majority_of(const std::vector<mfm_sector>& copies, mfm_sector& out) {
    const std::size_t size = copies.front().data.size();
    std::vector<std::uint8_t> field(size + 3);
    std::array<int, 8> ones{};
    const auto vote = [&](auto bits_of) {
        ones.fill(0);
        for (const mfm_sector& c : copies) {
            const unsigned b = bits_of(c);
            for (unsigned bit = 0; bit < 8; ++bit) { ones[bit] += static_cast<int>((b >> bit) & 1U); }
        }
        unsigned b = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if (2 * static_cast<std::size_t>(ones[bit]) > copies.size()) { b |= 1U << bit; }
        }
        return static_cast<std::uint8_t>(b);
    };
    for (std::size_t i = 0; i < size; ++i) {
        field[i + 1] = vote([&](const mfm_sector& c) { return c.data[i]; });
    }
    field[size + 1] = vote([](const mfm_sector& c) { return c.data_crc >> 8; });
    field[size + 2] = vote([](const mfm_sector& c) { return c.data_crc & 0xFFU; });
    field[0] = copies.front().deleted ? 0xF8 : 0xFB;
    constexpr std::array<std::uint8_t, 3> syncs = {0xA1, 0xA1, 0xA1};
    if (mfm_crc16(field, mfm_crc16(syncs)) != 0) { return false; }
    out = copies.front();
    out.data.assign(field.begin() + 1, field.begin() + 1 + static_cast<std::ptrdiff_t>(size));
    out.data_crc = static_cast<std::uint16_t>(field[size + 1] << 8 | field[size + 2]);
    out.data_crc_ok = true;
    return true;
}

// Where in its revolution the cell `at` passes under the head, as a part
// of a revolution from the index (0 to 1). Each revolution is measured from
// an index it holds: back from the one that ends it, and the last (which
// may end short of one, as the wrap of an HFE buffer does) on from its
// start. The first revolution of a stream may begin before its index (a
// KryoFlux stream read from wherever the drive was), so a whole one's
// length is the second's where there is a second that ends at an index.
double turn_position(std::size_t at, const std::vector<std::size_t>& starts, std::size_t bit_count) {
    const std::size_t n = starts.size();
    if (n == 0 || bit_count == 0) { return 0; }
    const auto r = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin());
    if (r == 0) { return 0; }
    const auto length = [&](std::size_t k) {  // of revolution k, counted from 1; 0 when out of order
        const std::size_t end = k < n ? starts[k] : bit_count;
        return end > starts[k - 1] ? static_cast<double>(end - starts[k - 1]) : 0.0;
    };
    const double whole = r < n ? (r >= 2 ? length(r) : length(n >= 3 ? 2 : 1)) : length(n <= 2 ? 1 : n - 1);
    if (whole <= 0) { return 0; }  // a damaged dump's revolutions: any place will do
    const double part = r < n ? 1.0 - static_cast<double>(starts[r] - at) / whole
                              : static_cast<double>(at - starts[n - 1]) / whole;
    return part - std::floor(part);
}

struct decoded_track {
    bool present = false;        // the image holds the track
    bool any_id = false;         // an ID field was found on it
    std::vector<kept_sector> sectors;
};

class track_medium final : public saved_medium {
public:
    track_medium(std::unique_ptr<track_source> source, std::string protection, std::string shown)
        : source_(std::move(source)), shown_(std::move(shown)) {
        set_write_protection(std::move(protection));
    }

    int read(int cylinder, int head, int sector, int size_code, std::span<std::uint8_t> data) override {
        // Whatever is read first, the dump says how it was made before its sectors are used.
        const decoded_track& track = decoded(track_of(cylinder), head);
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
    std::string track_damage(int cylinder, int head) override {
        (void)decoded(track_of(cylinder), head);
        return source_->track_damage(track_of(cylinder), head);
    }
    // The sectors in the order they pass under the head from the index,
    // whichever revolution first read each one's ID.
    std::vector<int> track_order(int cylinder, int head) override {
        std::vector<const kept_sector*> passing;
        for (const kept_sector& kept : decoded(track_of(cylinder), head).sectors) { passing.push_back(&kept); }
        std::stable_sort(passing.begin(), passing.end(), [](const kept_sector* a, const kept_sector* b) {
            return a->turn_position < b->turn_position;
        });
        std::vector<int> order;
        for (const kept_sector* kept : passing) { order.push_back(kept->copy.sector); }
        return order;
    }
    read_quality sector_quality(int cylinder, int head, int sector) override {
        const decoded_track& track = decoded(track_of(cylinder), head);
        for (const kept_sector& kept : track.sectors) {
            if (kept.copy.cylinder == cylinder && kept.copy.head == head && kept.copy.sector == sector) {
                return kept.state;
            }
        }
        return read_quality::failed;
    }
    bool every_other_track() override {
        if (!every_other_) {
            every_other_ = made_without_double_step();
            if (*every_other_) {
                report("The disc image " + (shown_.empty() ? std::string() : shown_ + " ") +
                       "was dumped without double-stepping (each cylinder of the disc lies on two of its "
                       "tracks): it is read from every other track.\n");
            }
        }
        return *every_other_;
    }

private:
    // The dump's track that holds a cylinder of the disc.
    int track_of(int cylinder) { return every_other_track() && cylinder > 0 ? cylinder * 2 : cylinder; }

    // A 40-track disc dumped in an 80-track drive that was not told to step
    // twice: its cylinder 1 is on the dump's track 2 (and track 1 holds
    // cylinder 0 again, or nothing, or noise), where any other disc has
    // cylinder 2 there.
    bool made_without_double_step() {
        const auto cylinders_on = [&](int track) {
            std::pair<int, int> ones_and_others{0, 0};
            for (const kept_sector& k : decoded(track, 0).sectors) {
                ++(k.copy.cylinder == 1 ? ones_and_others.first : ones_and_others.second);
            }
            return ones_and_others;
        };
        const auto [ones_on_two, others_on_two] = cylinders_on(2);
        if (ones_on_two == 0 || others_on_two > 0) { return false; }
        return cylinders_on(1).first == 0;
    }

    static const kept_sector* find(const decoded_track& track, int cylinder, int head, int sector, int size_code) {
        for (const kept_sector& kept : track.sectors) {
            const mfm_sector& s = kept.copy;
            if (s.cylinder == cylinder && s.head == head && s.sector == sector && s.size_code == size_code) {
                return &kept;
            }
        }
        return nullptr;
    }

    // The track side of the dump (its own numbering), decoded.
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
                keep(track, found, cells);
                return track;
            }
        }
        track.present = source_->read_track(cylinder, head, cells);
        if (!track.present) { return track; }
        std::vector<mfm_sector> found = mfm_decode_track(cells.stream.bits, cells.stream.bit_count);
        track.any_id = !found.empty();
        keep(track, found, cells);
        vote(track);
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
    static void keep(decoded_track& track, std::vector<mfm_sector>& found, const track_cells& cells) {
        const std::vector<std::size_t>& revolution_starts = cells.revolution_starts;
        for (mfm_sector& s : found) {
            if (!s.id_crc_ok) { continue; }  // whose ID it is, is not known
            const auto revolution = static_cast<std::size_t>(
                std::upper_bound(revolution_starts.begin(), revolution_starts.end(), s.bit_offset) -
                revolution_starts.begin());
            const bool good = s.has_data && s.data_crc_ok;
            const read_quality state =
                !good ? read_quality::failed : revolution <= 1 ? read_quality::good : read_quality::recovered;
            kept_sector* kept = nullptr;
            for (kept_sector& k : track.sectors) {
                if (k.copy.cylinder == s.cylinder && k.copy.head == s.head && k.copy.sector == s.sector &&
                    k.copy.size_code == s.size_code) {
                    kept = &k;
                }
            }
            if (kept == nullptr) {
                kept = &track.sectors.emplace_back();
                kept->turn_position = turn_position(s.bit_offset, revolution_starts, cells.stream.bit_count);
            }
            const std::size_t whole_field = std::size_t{128} << std::min<int>(s.size_code, 7);
            if (!good && s.has_data && s.data.size() == whole_field && kept->damaged.size() < most_votes) {
                kept->damaged.push_back(s);
            }
            const bool better = rank(state) > rank(kept->state) ||
                                (state == read_quality::failed && kept->state == read_quality::failed &&
                                 s.has_data && !kept->copy.has_data);
            if (!kept->copy.id_crc_ok || better) {  // a new entry, or a better copy
                kept->state = state;
                kept->copy = std::move(s);
            }
        }
    }

    // A sector no pass read, with a damaged copy from at least three: the
    // majority of their bits, if its CRC is good.
    static void vote(decoded_track& track) {
        for (kept_sector& k : track.sectors) {
            if (k.state != read_quality::failed || k.damaged.size() < 3) { continue; }
            const std::size_t size = k.damaged.front().data.size();
            if (std::any_of(k.damaged.begin(), k.damaged.end(),
                            [&](const mfm_sector& c) { return c.data.size() != size; })) {
                continue;
            }
            if (mfm_sector voted; majority_of(k.damaged, voted)) {
                k.copy = std::move(voted);
                k.state = read_quality::recovered;
            }
            k.damaged.clear();
        }
    }

    std::unique_ptr<track_source> source_;
    std::string shown_;
    std::map<std::pair<int, int>, decoded_track> tracks_;
    std::optional<bool> every_other_;
};

}  // namespace

std::unique_ptr<byte_source> file_bytes(int fd) { return std::make_unique<file_source>(fd); }
std::unique_ptr<byte_source> memory_bytes(std::vector<std::uint8_t> bytes) {
    return std::make_unique<memory_source>(std::move(bytes));
}

double revolution_cell_ns(double revolution_ns, double fallback_cell_ns) {
    // 0.2 s a revolution at 300 rpm; a drive of either speed some 15 per
    // cent off still falls within these.
    constexpr double nominal_revolution_ns = 200.0e6;
    if (revolution_ns < 140.0e6 || revolution_ns > 250.0e6) { return fallback_cell_ns; }
    return mfm_dd_cell_ns * revolution_ns / nominal_revolution_ns;
}

void cells_of_flux(std::span<const std::uint32_t> flux_ns, std::span<const std::size_t> revolution_ends,
                   track_cells& out, std::span<const double> revolution_cell_ns) {
    // A revolution's start in cells is the separator's count at the
    // interval that ends the one before; the last end is the track's.
    std::vector<std::size_t> starts;
    for (const std::size_t end : revolution_ends) {
        if (end >= flux_ns.size()) { break; }
        starts.push_back(end);
    }
    std::vector<std::size_t> cells_at;
    const double dd_cell = mfm_dd_cell_ns;
    separate_flux(flux_ns, revolution_cell_ns.empty() ? std::span(&dd_cell, 1) : revolution_cell_ns, out.stream,
                  starts, cells_at);
    out.revolution_starts.assign(1, 0);
    out.revolution_starts.insert(out.revolution_starts.end(), cells_at.begin(), cells_at.end());
}

std::unique_ptr<saved_medium> make_track_medium(std::unique_ptr<track_source> source, std::string protection,
                                                std::string shown) {
    return std::make_unique<track_medium>(std::move(source), std::move(protection), std::move(shown));
}

}  // namespace kov::disc_media
