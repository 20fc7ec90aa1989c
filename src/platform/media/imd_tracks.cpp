// The walk over an IMD file's tracks, checked to the end before anyone is
// told of a track: a patch is made whole or not at all.
#include "platform/media/imd_tracks.h"

#include <cstring>

namespace kov::disc_media {

// Each track's `numbers` is a view into `bytes`, not a copy, so a visitor that keeps one needs the
// caller's buffer to outlive it.
bool walk_imd_tracks(std::span<const std::uint8_t> bytes, const std::function<void(const imd_track&)>& visit) {
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "IMD ", 4) != 0) { return false; }
    std::size_t at = 0;
    while (at < bytes.size() && bytes[at] != 0x1A) { ++at; }
    if (at == bytes.size()) { return false; }
    ++at;
    std::vector<imd_track> tracks;
    // A file that ends right after its 1Ah has no tracks and still succeeds, with no visit made.
    while (at < bytes.size()) {
        if (at + 5 > bytes.size()) { return false; }
        imd_track track;
        track.mode_at = at;
        track.cylinder = bytes[at + 1];
        track.head = bytes[at + 2];
        const std::size_t count = bytes[at + 3];
        const std::uint8_t size_code = bytes[at + 4];
        if (bytes[at] > 5 || (size_code > 6 && size_code != 0xFF) || at + 5 + count > bytes.size()) { return false; }
        track.numbers = bytes.subspan(at + 5, count);
        at += 5 + count;
        // These skips may pass the end unchecked: with sectors present, the bounds tests in the
        // loops below catch it before a byte is read.
        if ((track.head & 0x80) != 0) { at += count; }
        if ((track.head & 0x40) != 0) { at += count; }
        // Size code 2 gives 512 bytes; for FFh the mask only keeps the shift small, as the table
        // read next replaces every entry.
        std::vector<std::size_t> sizes(count, std::size_t{128} << (size_code & 7));
        if (size_code == 0xFF) {
            for (std::size_t i = 0; i < count; ++i, at += 2) {
                if (at + 2 > bytes.size()) { return false; }
                sizes[i] = static_cast<std::size_t>(bytes[at] | bytes[at + 1] << 8);
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (at >= bytes.size()) { return false; }
            const std::uint8_t type = bytes[at];
            if (type > 8) { return false; }
            track.record_at.push_back(at);
            ++at;
            // With 512-byte sectors, type 1 moves on 512 bytes here and type 2 just one.
            if (type != 0) { at += type % 2 == 1 ? sizes[i] : 1; }
        }
        // Catches a last record whose data is cut short; ending exactly at the end is fine.
        if (at > bytes.size()) { return false; }
        tracks.push_back(std::move(track));
    }
    for (const imd_track& track : tracks) { visit(track); }
    return true;
}

}  // namespace kov::disc_media
