// IMD: a record of type 1 to 4 (data, one byte for all, the same deleted)
// becomes the same with a data error (5 to 8); the tracks are walked by
// imd_tracks.h.
// EDSK: a 256-byte disc header whose table at 34h gives each track's
// length in 256-byte units, then each track: "Track-Info", its sector
// count at 15h and from 18h eight bytes a sector (C H R N ST1 ST2 length).
#include "platform/media/damage_records.h"
#include "platform/media/imd_tracks.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace kov::disc_media {

namespace {

constexpr std::uint8_t imd_data_error = 4;  // added to records 1 to 4
constexpr std::uint8_t st1_data_error = 0x20;
constexpr std::uint8_t st2_data_error = 0x20;

}  // namespace

bool imd_mark_data_errors(std::span<std::uint8_t> bytes, const std::set<sector_place>& sectors) {
    std::vector<std::size_t> marks;  // the records to mark
    const bool walked = walk_imd_tracks(bytes, [&](const imd_track& track) {
        for (std::size_t i = 0; i < track.numbers.size(); ++i) {
            const std::uint8_t type = bytes[track.record_at[i]];
            if (type >= 1 && type <= 4 && sectors.contains({track.cylinder, track.head & 1, track.numbers[i]})) {
                marks.push_back(track.record_at[i]);
            }
        }
    });
    if (!walked || marks.size() != sectors.size()) { return false; }
    for (const std::size_t mark : marks) { bytes[mark] = static_cast<std::uint8_t>(bytes[mark] + imd_data_error); }
    return true;
}

bool edsk_mark_data_errors(std::span<std::uint8_t> bytes, const std::set<sector_place>& sectors) {
    constexpr std::size_t header = 256;
    if (bytes.size() < header || std::memcmp(bytes.data(), "EXTENDED CPC DSK File", 21) != 0) { return false; }
    const std::size_t tracks = std::size_t{bytes[0x30]} * bytes[0x31];
    if (tracks > header - 0x34) { return false; }
    std::vector<std::size_t> marks;
    std::size_t at = header;
    for (std::size_t t = 0; t < tracks; ++t) {
        const std::size_t length = std::size_t{bytes[0x34 + t]} * 256;
        if (length == 0) { continue; }
        if (at + length > bytes.size() || length < 0x18 || std::memcmp(&bytes[at], "Track-Info", 10) != 0) {
            return false;
        }
        const std::size_t count = bytes[at + 0x15];
        if (0x18 + count * 8 > length) { return false; }
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t info = at + 0x18 + i * 8;
            if (sectors.contains({bytes[info], bytes[info + 1], bytes[info + 2]})) { marks.push_back(info); }
        }
        at += length;
    }
    if (marks.size() != sectors.size()) { return false; }
    for (const std::size_t info : marks) {
        bytes[info + 4] |= st1_data_error;
        bytes[info + 5] |= st2_data_error;
    }
    return true;
}

}  // namespace kov::disc_media
