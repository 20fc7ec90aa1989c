// MFM encoding of a formatted track: each data bit is a clock cell and a
// data cell; the clock cell is 1 only between two 0 bits. The sync bytes
// A1 and C2 of the address marks are written with one clock cell missing,
// which no ordinary byte can give, so a reader finds the fields by them.
#include "platform/media/mfm_encoder.h"

#include <algorithm>
#include <array>

#include "platform/media/mfm_track.h"

namespace kov::disc_media {

namespace {

constexpr std::uint8_t gap_byte = 0x4E;
constexpr std::size_t sync_bytes = 12;
// An ID field with its sync, A1 A1 A1 FE C H R N and the CRC.
constexpr std::size_t id_field_bytes = sync_bytes + 3 + 1 + 4 + 2;
// A data field's sync and mark, A1 A1 A1 FB, and its CRC after the data.
constexpr std::size_t data_field_overhead = sync_bytes + 3 + 1 + 2;
// The sync and index address mark (C2 C2 C2 FC) after gap 4a.
constexpr std::size_t index_mark_bytes = sync_bytes + 3 + 1;
// The least gap 4b left before the index, for the speed of a drive.
constexpr std::size_t least_gap4b = 16;

// Cells written MSB first into a track of a fixed number of bytes; a write
// past its end is dropped (gaps_for keeps the fields inside).
class cell_writer {
public:
    explicit cell_writer(std::size_t track_bytes) : cells_(track_bytes * 2, 0) {}

    void byte(std::uint8_t value) { put(value, 0xFFFF); }
    void bytes(std::span<const std::uint8_t> values) {
        for (const std::uint8_t value : values) { byte(value); }
    }
    void repeat(std::uint8_t value, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) { byte(value); }
    }
    // A1 without the clock between its bits 4 and 5 (cells 4489h).
    void sync_a1() { put(0xA1, static_cast<std::uint16_t>(~0x0020)); }
    // C2 without the clock between its bits 3 and 4 (cells 5224h).
    void sync_c2() { put(0xC2, static_cast<std::uint16_t>(~0x0080)); }
    [[nodiscard]] std::size_t bytes_written() const { return at_ / 16; }
    std::vector<std::uint8_t> take() { return std::move(cells_); }

private:
    // The 16 cells of `value`, the clock cells masked by `clocks`.
    void put(std::uint8_t value, std::uint16_t clocks) {
        std::uint16_t word = 0;
        for (int bit = 7; bit >= 0; --bit) {
            const bool data = ((value >> bit) & 1) != 0;
            const bool clock = !data && !previous_;
            word = static_cast<std::uint16_t>((word << 2) | (clock ? 2 : 0) | (data ? 1 : 0));
            previous_ = data;
        }
        word &= clocks;
        if (at_ + 16 > cells_.size() * 8) { return; }
        cells_[at_ / 8] = static_cast<std::uint8_t>(word >> 8);
        cells_[at_ / 8 + 1] = static_cast<std::uint8_t>(word);
        at_ += 16;
    }

    std::vector<std::uint8_t> cells_;
    std::size_t at_ = 0;
    bool previous_ = false;
};

void address_mark(cell_writer& out, std::uint8_t mark, std::span<const std::uint8_t> field, bool bad_crc = false) {
    out.repeat(0x00, sync_bytes);
    std::vector<std::uint8_t> crc_bytes = {0xA1, 0xA1, 0xA1, mark};
    crc_bytes.insert(crc_bytes.end(), field.begin(), field.end());
    // The CRC covers the three sync bytes A1 too, as the controller computes it.
    std::uint16_t crc = mfm_crc16(crc_bytes);
    if (bad_crc) { crc = static_cast<std::uint16_t>(~crc); }
    for (int i = 0; i < 3; ++i) { out.sync_a1(); }
    out.byte(mark);
    out.bytes(field);
    out.byte(static_cast<std::uint8_t>(crc >> 8));
    out.byte(static_cast<std::uint8_t>(crc));
}

}  // namespace

std::optional<mfm_gaps> gaps_for(std::span<const std::size_t> sector_sizes, std::size_t track_bytes) {
    mfm_gaps gaps;
    std::size_t fixed = gaps.gap4a + index_mark_bytes + gaps.gap1 + least_gap4b;
    for (const std::size_t size : sector_sizes) { fixed += id_field_bytes + gaps.gap2 + data_field_overhead + size; }
    const std::size_t count = sector_sizes.size();
    if (fixed + count > track_bytes) { return std::nullopt; }
    gaps.gap3 = count == 0 ? 0 : std::min(widest_gap3, (track_bytes - fixed) / count);
    gaps.gap4b = track_bytes - (fixed - least_gap4b) - gaps.gap3 * count;
    return gaps;
}

std::vector<std::uint8_t> mfm_encode_track(std::span<const track_sector> sectors, const mfm_gaps& gaps,
                                           std::size_t track_bytes) {
    cell_writer out(track_bytes);
    out.repeat(gap_byte, gaps.gap4a);
    out.repeat(0x00, sync_bytes);
    for (int i = 0; i < 3; ++i) { out.sync_c2(); }
    out.byte(0xFC);
    out.repeat(gap_byte, gaps.gap1);
    for (const track_sector& sector : sectors) {
        const std::array<std::uint8_t, 4> id = {sector.id.cylinder, sector.id.head, sector.id.sector,
                                                sector.id.size_code};
        address_mark(out, 0xFE, id);
        out.repeat(gap_byte, gaps.gap2);
        address_mark(out, 0xFB, sector.data, sector.bad_data_crc);
        out.repeat(gap_byte, gaps.gap3);
    }
    // Gap 4b to the end of the revolution.
    out.repeat(gap_byte, track_bytes - std::min(track_bytes, out.bytes_written()));
    return out.take();
}

std::vector<std::uint8_t> mfm_blank_track(std::size_t track_bytes) {
    cell_writer out(track_bytes);
    out.repeat(gap_byte, track_bytes);
    return out.take();
}

}  // namespace kov::disc_media
