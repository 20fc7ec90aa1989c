// What the flux image fuzz targets share: a track source's disc read over
// its first tracks, every sector asked for.
#pragma once

#include <array>
#include <memory>

#include "platform/media/flux_medium.h"

namespace kov::fuzz {

inline void read_first_tracks(std::unique_ptr<disc_media::track_source> source) {
    if (source == nullptr) { return; }
    auto medium = disc_media::make_track_medium(std::move(source), "fuzzed");
    std::array<std::uint8_t, 256> data{};
    for (int c = 0; c < 3; ++c) {
        for (int h = 0; h < 2; ++h) {
            for (int r = 0; r < 18; ++r) {
                (void)medium->read(c, h, r, 1, data);
                (void)medium->sector_quality(c, h, r);
            }
        }
    }
}

}  // namespace kov::fuzz
