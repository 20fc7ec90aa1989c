// One side of one track as an MFM bitstream, read back into the sectors it
// holds: the IBM System 34 layout (sync A1 with a missing clock, an ID field
// C H R N with its CRC, a data field FB or F8 with its CRC).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kov::disc_media {

// CRC-CCITT (polynomial 0x1021) as the floppy controller computes it over an
// address mark and its field. Start with 0xFFFF; feed on from a returned value.
[[nodiscard]] std::uint16_t mfm_crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0xFFFF);

// A sector as found on the track.
struct mfm_sector {
    std::uint8_t cylinder = 0;  // C, H, R, N of its ID field
    std::uint8_t head = 0;
    std::uint8_t sector = 0;
    std::uint8_t size_code = 0;
    bool id_crc_ok = false;
    // Whether a data field followed the ID field within reach (a sector
    // without one is "not found" when read).
    bool has_data = false;
    bool data_crc_ok = false;
    bool deleted = false;  // data mark F8 instead of FB
    // The data field's contents, 128 << size_code bytes (fewer when the
    // bitstream ended first; then data_crc_ok is false).
    std::vector<std::uint8_t> data;
    // The data field's CRC as recorded (when the field is whole).
    std::uint16_t data_crc = 0;
    // Bit offset into the stream of the ID field's first sync A1 (data bits
    // and clock bits both counted, as in the stream).
    std::size_t bit_offset = 0;
};

// Every ID field found in the first bit_count bits of bits (MSB first: the
// first cell of the track is bit 7 of bits[0]), in the order they occur,
// with the data field that follows each. bit_count is clamped to the span.
// Cells alternate clock, data; the decoder finds the byte alignment from
// the sync marks itself.
[[nodiscard]] std::vector<mfm_sector> mfm_decode_track(std::span<const std::uint8_t> bits, std::size_t bit_count);

// How many runs of sync words the first bit_count bits hold (a sector whose
// ID and data both decode has two): more than its sectors account for means
// a mark the decoder could not use.
[[nodiscard]] std::size_t mfm_count_sync_runs(std::span<const std::uint8_t> bits, std::size_t bit_count);

}  // namespace kov::disc_media
