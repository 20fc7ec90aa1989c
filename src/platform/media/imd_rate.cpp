// The track headers of an IMD file: after the comment, up to its 1Ah, each
// track is mode, cylinder, head (with the flags of the optional maps),
// sector count, size code, the sector numbering map, the optional cylinder
// and head maps, the sizes of a size code FFh, then a record per sector.
#include "platform/media/imd_rate.h"

#include <cstddef>
#include <vector>

namespace kov::disc_media {

bool imd_set_250k_rate(std::span<std::uint8_t> bytes) {
    if (bytes.size() < 4 || bytes[0] != 'I' || bytes[1] != 'M' || bytes[2] != 'D' || bytes[3] != ' ') {
        return false;
    }
    std::size_t at = 0;
    while (at < bytes.size() && bytes[at] != 0x1A) { ++at; }
    if (at == bytes.size()) { return false; }
    ++at;
    std::vector<std::size_t> modes;  // where each track's mode byte is
    while (at < bytes.size()) {
        if (at + 5 > bytes.size()) { return false; }
        const std::uint8_t head = bytes[at + 2];
        const std::size_t count = bytes[at + 3];
        const std::uint8_t size_code = bytes[at + 4];
        if (bytes[at] > 5 || (size_code > 6 && size_code != 0xFF)) { return false; }
        modes.push_back(at);
        at += 5 + count;
        if ((head & 0x80) != 0) { at += count; }
        if ((head & 0x40) != 0) { at += count; }
        std::vector<std::size_t> sizes(count, std::size_t{128} << (size_code & 7));
        if (size_code == 0xFF) {
            for (std::size_t i = 0; i < count; ++i, at += 2) {
                if (at + 2 > bytes.size()) { return false; }
                sizes[i] = static_cast<std::size_t>(bytes[at] | bytes[at + 1] << 8);
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (at >= bytes.size()) { return false; }
            const std::uint8_t type = bytes[at++];
            if (type > 8) { return false; }
            if (type != 0) { at += type % 2 == 1 ? sizes[i] : 1; }
        }
        if (at > bytes.size()) { return false; }
    }
    for (const std::size_t mode : modes) {
        if (bytes[mode] == 4) { bytes[mode] = imd_mode_250k_mfm; }
        if (bytes[mode] == 1) { bytes[mode] = 2; }
    }
    return true;
}

}  // namespace kov::disc_media
