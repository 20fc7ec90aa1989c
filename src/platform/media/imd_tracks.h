// The tracks of an IMD file as stored: after the comment, up to its 1Ah,
// each track is mode, cylinder, head (with the flags of the optional maps),
// sector count, size code, the sector numbering map, the optional cylinder
// and head maps, the sizes of a size code FFh, then one record per sector
// (0 unavailable, 1 data, 2 one byte for all, 3 and 4 the same deleted, 5 to
// 8 the four with a data error). The readers that patch a file libdsk wrote
// find their bytes here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kov::disc_media {

// One track: where its mode byte is, its cylinder and head byte, its
// sector numbers, and where each sector's record type byte is.
struct imd_track {
    std::size_t mode_at = 0;
    int cylinder = 0;
    std::uint8_t head = 0;
    std::span<const std::uint8_t> numbers;
    std::vector<std::size_t> record_at;
};

// Calls `visit` for every track of an IMD file's bytes, in order. False,
// before any call, when the bytes are not an IMD file that can be walked to
// its end.
bool walk_imd_tracks(std::span<const std::uint8_t> bytes, const std::function<void(const imd_track&)>& visit);

}  // namespace kov::disc_media
