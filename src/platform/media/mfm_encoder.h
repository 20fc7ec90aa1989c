// Sectors of one track side laid out as a floppy controller formats them,
// in the IBM System 34 double-density layout, and encoded as MFM cells:
// gap 4a, the index address mark, then per sector the sync, the ID field
// (FE C H R N CRC), gap 2, the sync and data field (FB data CRC), gap 3,
// and gap 4b to the end of the revolution.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/media/disk_medium.h"

namespace kov::disc_media {

// One sector as it is laid on the track: its ID field and its data; a
// damaged one gets a data CRC that does not match, as a sector a drive
// could not read back.
struct track_sector {
    sector_address id;
    std::span<const std::uint8_t> data;
    bool bad_data_crc = false;
};

// The gaps of a track in bytes (0x4E, their syncs of 0x00 not counted).
struct mfm_gaps {
    std::size_t gap4a = 80;
    std::size_t gap1 = 50;
    std::size_t gap2 = 22;
    std::size_t gap3 = 0;
    std::size_t gap4b = 0;  // to the end of the track
};

// Bytes of a track, cells / 16; one revolution of a double-density disc:
// 250 kbit/s at 300 rpm is 50,000 data bits, 100,000 cells.
inline constexpr std::size_t dd_track_bytes = 6250;

// The largest gap 3 a formatted track is given: the usual one of 256-byte
// sectors, 16 to a double-density track.
inline constexpr std::size_t widest_gap3 = 54;

// The gaps that put `sectors` (their data sizes) on a track of
// `track_bytes` bytes: gap 3 as wide as fits up to widest_gap3, the rest
// gap 4b; nullopt when they do not fit with a gap 3 of at least one byte.
std::optional<mfm_gaps> gaps_for(std::span<const std::size_t> sector_sizes, std::size_t track_bytes);

// The MFM cells of a track of `track_bytes` bytes holding `sectors` in the
// order given, with `gaps` (from gaps_for). MSB first: the first cell is bit
// 7 of the first byte; 2 * track_bytes bytes.
std::vector<std::uint8_t> mfm_encode_track(std::span<const track_sector> sectors, const mfm_gaps& gaps,
                                           std::size_t track_bytes);

// A track without sectors (never formatted): gap bytes only, no sync mark.
std::vector<std::uint8_t> mfm_blank_track(std::size_t track_bytes);

}  // namespace kov::disc_media
