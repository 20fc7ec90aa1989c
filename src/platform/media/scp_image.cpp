// SCP flux images: a header with the tick resolution and the number of
// revolutions, a table of track offsets, and per track a header giving
// each revolution's index time, flux count and offset; flux values are
// 16-bit big-endian ticks (25 ns times resolution+1), 0 adding 65536 to
// the next.
#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <utility>

#include "platform/media/flux_medium.h"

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
               int heads, double tick_ns)
        : bytes_(std::move(bytes)), table_(table), revolutions_(revolutions), heads_(heads), tick_ns_(tick_ns) {}

    [[nodiscard]] std::string track_damage(int cylinder, int head) const override {
        const auto it = damage_.find({cylinder, head});
        return it == damage_.end() ? std::string{} : it->second;
    }

    bool read_track(int cylinder, int head, track_cells& out) override {
        if (!load(cylinder, head, revolutions_)) { return false; }
        cells_of_flux(flux_, ends_, out);
        return true;
    }

    bool read_first_revolution(int cylinder, int head, track_cells& out) override {
        if (revolutions_ < 2 || !load(cylinder, head, 1)) { return false; }
        separate_flux(std::span(flux_).first(ends_.front()), mfm_dd_cell_ns, out.stream);
        out.revolution_starts.assign(1, 0);
        return true;
    }

private:
    // The flux of a track side's first `wanted` revolutions into flux_ and
    // ends_; kept for the next call on the same side.
    bool load(int cylinder, int head, int wanted) {
        if (loaded_ == std::pair{cylinder, head} && loaded_revolutions_ >= wanted) { return !flux_.empty(); }
        loaded_ = {cylinder, head};
        loaded_revolutions_ = wanted;
        flux_.clear();
        ends_.clear();
        if (cylinder < 0 || head < 0 || head > 1) { return false; }
        // Both sides: entry 2C+H. One side: some tools number its tracks C.
        auto index = static_cast<std::size_t>(cylinder * 2 + head);
        if (heads_ != 0 && (index >= table_entries || table_[index] == 0) && head == heads_ - 1) {
            index = static_cast<std::size_t>(cylinder);
        }
        if (index >= table_entries || table_[index] == 0) { return false; }
        const std::uint64_t start = table_[index];
        const std::string track = "track " + std::to_string(index) + " of the SCP file";
        std::array<std::uint8_t, 4> mark{};
        if (!bytes_->read_at(start, mark) || mark[0] != 'T' || mark[1] != 'R' || mark[2] != 'K') {
            damage_[{cylinder, head}] = "the header of " + track + " is damaged (no TRK mark)";
            return false;
        }
        std::vector<std::uint8_t> entries(static_cast<std::size_t>(revolutions_) * 12);
        if (!bytes_->read_at(start + 4, entries)) {
            damage_[{cylinder, head}] = "the header of " + track + " runs past the end of the file";
            return false;
        }
        std::vector<std::uint8_t> raw;
        for (int r = 0; r < std::min(wanted, revolutions_); ++r) {
            const std::uint64_t count = le32(entries, static_cast<std::size_t>(r) * 12 + 4);
            const std::uint64_t offset = le32(entries, static_cast<std::size_t>(r) * 12 + 8);
            if (count == 0 || flux_.size() + count > largest_track_flux) { break; }
            raw.resize(static_cast<std::size_t>(count) * 2);
            if (!bytes_->read_at(start + offset, raw)) {  // a revolution past the end is not read
                damage_[{cylinder, head}] = "revolution " + std::to_string(r + 1) + " of " + track +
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
    std::map<std::pair<int, int>, std::string> damage_;  // per track side read: what was wrong with it
    std::vector<std::uint32_t> flux_;  // one track's, reused
    std::vector<std::size_t> ends_;
    std::pair<int, int> loaded_{-1, -1};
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
    return std::make_unique<scp_source>(std::move(bytes), table, revolutions, head[10], tick_ns);
}

}  // namespace kov::disc_media
