// IMD: after the comment, up to its 1Ah, each track is mode, cylinder,
// head (with the flags of the optional maps), sector count, size code, the
// sector numbering map, the optional maps, the sizes of a size code FFh,
// then one record per sector: 0 unavailable, 1 data, 2 one byte for all,
// 3 and 4 the same deleted, 5 to 8 the four with a data error.
// EDSK: a 256-byte disc header whose table at 34h gives each track's
// length in 256-byte units, then each track: "Track-Info", its sector
// count at 15h and from 18h eight bytes a sector (C H R N ST1 ST2 length).
#include "platform/media/damage_records.h"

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
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "IMD ", 4) != 0) { return false; }
    std::size_t at = 0;
    while (at < bytes.size() && bytes[at] != 0x1A) { ++at; }
    if (at == bytes.size()) { return false; }
    ++at;
    std::vector<std::size_t> marks;  // the records to mark
    while (at < bytes.size()) {
        if (at + 5 > bytes.size()) { return false; }
        const int cylinder = bytes[at + 1];
        const std::uint8_t head = bytes[at + 2];
        const std::size_t count = bytes[at + 3];
        const std::uint8_t size_code = bytes[at + 4];
        if (bytes[at] > 5 || (size_code > 6 && size_code != 0xFF) || at + 5 + count > bytes.size()) { return false; }
        const std::span<const std::uint8_t> numbers = bytes.subspan(at + 5, count);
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
            const std::uint8_t type = bytes[at];
            if (type > 8) { return false; }
            if (type >= 1 && type <= 4 && sectors.contains({cylinder, head & 1, numbers[i]})) { marks.push_back(at); }
            ++at;
            if (type != 0) { at += type % 2 == 1 ? sizes[i] : 1; }
        }
        if (at > bytes.size()) { return false; }
    }
    if (marks.size() != sectors.size()) { return false; }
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
