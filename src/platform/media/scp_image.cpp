// SCP flux images: a header with the tick resolution and the number of
// revolutions, a table of track offsets, and per track a header giving
// each revolution's index time, flux count and offset; flux values are
// 16-bit big-endian ticks (25 ns times resolution+1), 0 adding 65536 to
// the next. A drive's speed is read from each revolution's index time, so
// that a dump from a 360-rpm drive, or a slow one, has its cells found.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/media/flux_medium.h"
#include "platform/media/mfm_track.h"

namespace kov::disc_media {

namespace {

constexpr std::size_t header_bytes = 16;
constexpr std::size_t table_entries = 168;
constexpr int largest_revolutions = 32;
// More flux than this in one track (some 60 revolutions) is no dump.
constexpr std::uint64_t largest_track_flux = std::uint64_t{3} << 20;

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

class scp_source final : public track_source {
public:
    scp_source(std::unique_ptr<byte_source> bytes, std::array<std::uint32_t, table_entries> table, int revolutions,
               int heads, double tick_ns, double header_cell_ns)
        : bytes_(std::move(bytes)), table_(table), revolutions_(revolutions), heads_(heads), tick_ns_(tick_ns),
          header_cell_ns_(header_cell_ns) {}

    [[nodiscard]] std::string track_damage(int cylinder, int head) const override {
        const auto side = side_entry_.find({cylinder, head});
        if (side == side_entry_.end()) { return {}; }
        const auto it = damage_.find(side->second);
        return it == damage_.end() ? std::string{} : it->second;
    }

    bool read_track(int cylinder, int head, track_cells& out) override {
        if (!load(side(cylinder, head), revolutions_)) { return false; }
        cells_of_flux(flux_, ends_, out, cells_);
        return true;
    }

    bool read_first_revolution(int cylinder, int head, track_cells& out) override {
        if (revolutions_ < 2 || !load(side(cylinder, head), 1)) { return false; }
        separate_flux(std::span(flux_).first(ends_.front()), cells_.front(), out.stream);
        out.revolution_starts.assign(1, 0);
        return true;
    }

private:
    // The entry of a track side, recorded for what its damage is said to be.
    std::size_t side(int cylinder, int head) {
        const std::size_t index = entry_of(cylinder, head);
        side_entry_[{cylinder, head}] = index;
        return index;
    }

    // The table entry of a track side, or table_entries when there is none.
    // Both sides: entry 2C+H. One side: its tracks are at 2C+H as well, or
    // numbered C by some tools (an older layout that some still write).
    std::size_t entry_of(int cylinder, int head) {
        if (cylinder < 0 || head < 0 || head > 1) { return table_entries; }
        if (heads_ == 1 && consecutive()) {
            return head == 0 ? static_cast<std::size_t>(cylinder) : table_entries;
        }
        auto index = static_cast<std::size_t>(cylinder * 2 + head);
        if (heads_ != 0 && (index >= table_entries || table_[index] == 0) && head == heads_ - 1) {
            index = static_cast<std::size_t>(cylinder);
        }
        return index < table_entries ? index : table_entries;
    }

    // Whether a dump of side 0 alone numbers its tracks C: its entries at
    // odd positions, which would be side 1's, hold the IDs of side 0.
    bool consecutive() {
        if (consecutive_) { return *consecutive_; }
        consecutive_ = false;
        for (std::size_t index = 1; index < table_entries; index += 2) {
            if (table_[index] == 0 || !load(index, 1)) { continue; }
            mfm_bitstream cells;
            separate_flux(std::span(flux_).first(ends_.front()), cells_.front(), cells);
            int side0 = 0;
            int side1 = 0;
            for (const mfm_sector& s : mfm_decode_track(cells.bits, cells.bit_count)) {
                if (s.id_crc_ok) { ++(s.head == 0 ? side0 : side1); }
            }
            if (side0 + side1 > 0) {
                consecutive_ = side0 > 0 && side1 == 0;
                break;
            }
        }
        return *consecutive_;
    }

    // The flux of a table entry's first `wanted` revolutions into flux_ and
    // ends_, each revolution's nominal cell into cells_; kept for the next
    // call on the same entry.
    bool load(std::size_t index, int wanted) {
        if (loaded_ == index && loaded_revolutions_ >= wanted) { return !flux_.empty(); }
        loaded_ = index;
        loaded_revolutions_ = wanted;
        flux_.clear();
        ends_.clear();
        cells_.clear();
        if (index >= table_entries || table_[index] == 0) { return false; }
        const std::uint64_t start = table_[index];
        const std::string track = "track " + std::to_string(index) + " of the SCP file";
        std::array<std::uint8_t, 4> mark{};
        if (!bytes_->read_at(start, mark) || mark[0] != 'T' || mark[1] != 'R' || mark[2] != 'K') {
            damage_[index] = "the header of " + track + " is damaged (no TRK mark)";
            return false;
        }
        std::vector<std::uint8_t> entries(static_cast<std::size_t>(revolutions_) * 12);
        if (!bytes_->read_at(start + 4, entries)) {
            damage_[index] = "the header of " + track + " runs past the end of the file";
            return false;
        }
        // The drive's speed in each revolution, from its index time (in 25 ns
        // units), unless that is far from the median of them all (one cut
        // short, as a capture not cued by the index can begin): then the
        // median's, or else the header's rpm.
        std::vector<std::uint32_t> index_ticks;
        for (int r = 0; r < revolutions_; ++r) { index_ticks.push_back(le32(entries, static_cast<std::size_t>(r) * 12)); }
        std::vector<std::uint32_t> sorted = index_ticks;
        std::nth_element(sorted.begin(), sorted.begin() + revolutions_ / 2, sorted.end());
        const double median = sorted[static_cast<std::size_t>(revolutions_ / 2)];
        for (const std::uint32_t ticks : index_ticks) {
            const double near = median > 0 && std::abs(ticks / median - 1.0) < 0.02 ? ticks : median;
            cells_.push_back(revolution_cell_ns(near * 25.0, header_cell_ns_));
        }
        std::vector<std::uint8_t> raw;
        for (int r = 0; r < std::min(wanted, revolutions_); ++r) {
            const std::uint64_t count = le32(entries, static_cast<std::size_t>(r) * 12 + 4);
            const std::uint64_t offset = le32(entries, static_cast<std::size_t>(r) * 12 + 8);
            if (count == 0 || flux_.size() + count > largest_track_flux) { break; }
            raw.resize(static_cast<std::size_t>(count) * 2);
            if (!bytes_->read_at(start + offset, raw)) {  // a revolution past the end is not read
                damage_[index] = "revolution " + std::to_string(r + 1) + " of " + track +
                                 " runs past the end of the file (it is cut short)";
                break;
            }
            std::uint64_t carry = 0;
            for (std::size_t i = 0; i < raw.size(); i += 2) {
                const unsigned v = static_cast<unsigned>(raw[i]) << 8 | raw[i + 1];
                if (v == 0) {
                    carry += 65536;
                    continue;
                }
                const double ns = static_cast<double>(carry + v) * tick_ns_;
                carry = 0;
                flux_.push_back(ns >= 4.0e9 ? 0xFFFFFFFFU : static_cast<std::uint32_t>(ns + 0.5));
            }
            ends_.push_back(flux_.size());
        }
        return !flux_.empty();
    }

    std::unique_ptr<byte_source> bytes_;
    std::array<std::uint32_t, table_entries> table_;
    int revolutions_;
    int heads_;
    double tick_ns_;
    std::map<std::size_t, std::string> damage_;          // per table entry read: what was wrong with it
    std::map<std::pair<int, int>, std::size_t> side_entry_;  // the entry each track side was read from
    double header_cell_ns_;
    std::optional<bool> consecutive_;
    std::vector<std::uint32_t> flux_;  // one track's, reused
    std::vector<std::size_t> ends_;
    std::vector<double> cells_;  // each revolution's nominal cell
    std::size_t loaded_ = table_entries;
    int loaded_revolutions_ = 0;
};

}  // namespace

std::unique_ptr<track_source> open_scp(std::unique_ptr<byte_source> bytes, std::string& damage) {
    std::array<std::uint8_t, header_bytes + table_entries * 4> head{};
    if (!bytes->read_at(0, std::span(head).first(header_bytes)) || head[0] != 'S' || head[1] != 'C' ||
        head[2] != 'P') {
        damage = "no SCP header";
        return nullptr;
    }
    const int revolutions = head[5];
    if (revolutions < 1 || revolutions > largest_revolutions) {
        damage = "its header gives " + std::to_string(revolutions) + " revolutions";
        return nullptr;
    }
    if (head[9] != 0 && head[9] != 16) {
        damage = "its flux values are not 16 bits wide";
        return nullptr;
    }
    if (head[10] > 2) {
        damage = "its header names no side";
        return nullptr;
    }
    // A short table is read as far as the file goes.
    const std::uint64_t table_bytes = std::min<std::uint64_t>(table_entries * 4, bytes->size() - header_bytes);
    if (!bytes->read_at(header_bytes, std::span(head).subspan(header_bytes, table_bytes))) {
        damage = "its track table cannot be read";
        return nullptr;
    }
    std::array<std::uint32_t, table_entries> table{};
    bool any = false;
    for (std::size_t i = 0; i < table_entries; ++i) {
        table[i] = le32(head, header_bytes + i * 4);
        if (table[i] != 0 && (table[i] < header_bytes || table[i] >= bytes->size())) {
            damage = "its track table points outside the file";
            return nullptr;
        }
        any = any || table[i] != 0;
    }
    if (!any) {
        damage = "it holds no track";
        return nullptr;
    }
    const double tick_ns = 25.0 * (head[11] + 1);
    // Flag bit 2: the drive turned at 360 rpm, not 300.
    const double header_cell_ns = (head[8] & 0x04U) != 0 ? mfm_dd_cell_ns * 300.0 / 360.0 : mfm_dd_cell_ns;
    return std::make_unique<scp_source>(std::move(bytes), table, revolutions, head[10], tick_ns, header_cell_ns);
}

}  // namespace kov::disc_media
