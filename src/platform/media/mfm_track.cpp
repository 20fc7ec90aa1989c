// The IBM System 34 layout read from a cell stream: sync words 0x4489 (A1
// with a clock bit missing) mark the byte alignment, then the address mark
// tells an ID field (FE) from a data field (FB, or F8 when deleted).
#include "platform/media/mfm_track.h"

#include <algorithm>
#include <array>

namespace kov::disc_media {

namespace {

constexpr std::array<std::uint16_t, 256> crc_table = [] {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit) { crc = (crc & 0x8000U) != 0 ? (crc << 1) ^ 0x1021U : crc << 1; }
        table[i] = static_cast<std::uint16_t>(crc);
    }
    return table;
}();

constexpr std::uint16_t sync_word = 0x4489;
constexpr std::uint8_t id_mark = 0xFE;
constexpr std::uint8_t data_mark = 0xFB;
constexpr std::uint8_t deleted_mark = 0xF8;
// After an ID field, its data field's sync comes within gap 2 (22 bytes on
// a PC, up to about 43 elsewhere) and its 12 zero bytes: further off, the
// sector has none.
constexpr std::size_t data_search_cells = 72 * 16;
constexpr int largest_size_code = 7;  // 16 KB, more than a track holds

// The cells [pos, pos+16) as a word; bits past the end read as 0.
class cell_reader {
public:
    cell_reader(std::span<const std::uint8_t> bits, std::size_t count) : bits_(bits), count_(count) {}
    [[nodiscard]] std::size_t size() const { return count_; }
    [[nodiscard]] std::uint16_t word_at(std::size_t pos) const {
        const std::size_t byte = pos >> 3;
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            v = (v << 8) | (byte + i < bits_.size() ? bits_[byte + i] : 0U);
        }
        return static_cast<std::uint16_t>(v >> (8 - (pos & 7)));
    }
    // The data bits of a 16-cell word (clock bits dropped).
    [[nodiscard]] std::uint8_t byte_at(std::size_t pos) const {
        std::uint32_t x = word_at(pos) & 0x5555U;
        x = (x | (x >> 1)) & 0x3333U;
        x = (x | (x >> 2)) & 0x0F0FU;
        x = (x | (x >> 4)) & 0x00FFU;
        return static_cast<std::uint8_t>(x);
    }
    // The position just past the next sync word at or after pos (counting
    // its last cell), or size()+1 when there is none before limit.
    [[nodiscard]] std::size_t next_sync(std::size_t pos, std::size_t limit) const {
        limit = std::min(limit, count_);
        std::uint32_t shift = 0;
        std::size_t i = pos;
        // Byte at a time while aligned, so the inner loop stays simple.
        while (i < limit) {
            if ((i & 7) == 0 && i + 8 <= limit) {
                const std::uint8_t b = bits_[i >> 3];
                for (int k = 7; k >= 0; --k) {
                    shift = (shift << 1) | ((b >> k) & 1U);
                    if (static_cast<std::uint16_t>(shift) == sync_word && i + 8 - k - pos >= 16) {
                        return i + 8 - static_cast<std::size_t>(k);
                    }
                }
                i += 8;
            } else {
                shift = (shift << 1) | ((bits_[i >> 3] >> (7 - (i & 7))) & 1U);
                ++i;
                if (static_cast<std::uint16_t>(shift) == sync_word && i - pos >= 16) { return i; }
            }
        }
        return count_ + 1;
    }

private:
    std::span<const std::uint8_t> bits_;
    std::size_t count_;
};

// Past the run of sync words that ends at `end`: the position of the mark
// byte that follows them.
std::size_t skip_syncs(const cell_reader& cells, std::size_t end) {
    while (end + 16 <= cells.size() && cells.word_at(end) == sync_word) { end += 16; }
    return end;
}

constexpr std::uint16_t crc_of_syncs = [] {
    std::uint16_t crc = 0xFFFF;
    for (int i = 0; i < 3; ++i) {
        crc = static_cast<std::uint16_t>((crc << 8) ^ crc_table[((crc >> 8) ^ 0xA1U) & 0xFFU]);
    }
    return crc;
}();

}  // namespace

std::uint16_t mfm_crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
    for (const std::uint8_t b : bytes) {
        crc = static_cast<std::uint16_t>((crc << 8) ^ crc_table[((crc >> 8) ^ b) & 0xFFU]);
    }
    return crc;
}

std::vector<mfm_sector> mfm_decode_track(std::span<const std::uint8_t> bits, std::size_t bit_count) {
    bit_count = std::min(bit_count, bits.size() * 8);
    const cell_reader cells(bits, bit_count);
    std::vector<mfm_sector> found;
    std::size_t pos = 0;
    while (true) {
        const std::size_t sync_end = cells.next_sync(pos, bit_count);
        if (sync_end > bit_count) { break; }
        const std::size_t mark_pos = skip_syncs(cells, sync_end);
        pos = mark_pos;
        if (mark_pos + 16 * 7 > bit_count) { break; }
        if (cells.byte_at(mark_pos) != id_mark) { continue; }
        std::array<std::uint8_t, 7> id{};
        for (std::size_t i = 0; i < id.size(); ++i) { id[i] = cells.byte_at(mark_pos + 16 * i); }
        mfm_sector sector;
        sector.cylinder = id[1];
        sector.head = id[2];
        sector.sector = id[3];
        sector.size_code = id[4];
        sector.id_crc_ok = mfm_crc16(id, crc_of_syncs) == 0;
        sector.bit_offset = sync_end - 16;
        pos = mark_pos + 16 * id.size();
        if (sector.id_crc_ok) {
            // The data field: the next sync within reach, unless it begins another ID.
            const std::size_t data_sync = cells.next_sync(pos, pos + data_search_cells);
            if (data_sync <= bit_count) {
                const std::size_t data_pos = skip_syncs(cells, data_sync);
                const std::uint8_t mark = data_pos + 16 <= bit_count ? cells.byte_at(data_pos) : 0;
                if (mark == data_mark || mark == deleted_mark) {
                    sector.has_data = true;
                    sector.deleted = mark == deleted_mark;
                    const std::size_t size = std::size_t{128} << std::min<int>(sector.size_code, largest_size_code);
                    const std::size_t available = (bit_count - data_pos) / 16;
                    const std::size_t whole = std::min(size + 3, available);  // mark, data, CRC
                    std::vector<std::uint8_t> field(whole);
                    for (std::size_t i = 0; i < whole; ++i) { field[i] = cells.byte_at(data_pos + 16 * i); }
                    sector.data_crc_ok = whole == size + 3 && mfm_crc16(field, crc_of_syncs) == 0;
                    if (whole == size + 3) {
                        sector.data_crc = static_cast<std::uint16_t>(field[size + 1] << 8 | field[size + 2]);
                    }
                    const std::size_t data_bytes = std::min(size, whole > 0 ? whole - 1 : 0);
                    sector.data.assign(field.begin() + 1, field.begin() + 1 + static_cast<std::ptrdiff_t>(data_bytes));
                    pos = data_pos + 16 * whole;
                }
            }
        }
        found.push_back(std::move(sector));
    }
    return found;
}

std::size_t mfm_count_sync_runs(std::span<const std::uint8_t> bits, std::size_t bit_count) {
    bit_count = std::min(bit_count, bits.size() * 8);
    const cell_reader cells(bits, bit_count);
    std::size_t runs = 0;
    std::size_t pos = 0;
    while (true) {
        const std::size_t sync_end = cells.next_sync(pos, bit_count);
        if (sync_end > bit_count) { break; }
        ++runs;
        pos = skip_syncs(cells, sync_end);
    }
    return runs;
}

}  // namespace kov::disc_media
