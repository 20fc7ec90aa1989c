// The data rate of each track of an IMD file, set in its track headers.
#include "platform/media/imd_rate.h"

#include <cstddef>
#include <vector>

#include "platform/media/imd_tracks.h"

namespace kov::disc_media {

bool imd_set_250k_rate(std::span<std::uint8_t> bytes) {
    std::vector<std::size_t> modes;  // where each track's mode byte is
    if (!walk_imd_tracks(bytes, [&](const imd_track& track) { modes.push_back(track.mode_at); })) { return false; }
    for (const std::size_t mode : modes) {
        if (bytes[mode] == 4) { bytes[mode] = imd_mode_250k_mfm; }
        if (bytes[mode] == 1) { bytes[mode] = 2; }
    }
    return true;
}

}  // namespace kov::disc_media
