// Disc images with structures that crash libdsk 1.5.9 when it reads them:
// sector size codes of 8 or more, extended DSK images with missing tracks,
// and IMD tracks without sectors or given twice (a later empty copy of a
// track replaces the first, and asking for its sector IDs divides by zero).
#include "platform/floppy_images.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/disc_media.h"

namespace kov {

namespace {

using disc_media::bytes_of;
using disc_media::get_le16;

// Walks the track records one after another and returns the first problem as a short text, empty
// when none is found. A file that ends early, or has no 0x1A at all, ends the walk without a
// problem.
std::string imd_problem(const std::vector<std::uint8_t>& b) {
    std::size_t at = 0;
    while (at < b.size() && b[at] != 0x1A) { ++at; }
    ++at;
    // Indexed by cylinder * 2 + head, so cylinder 39 head 1 is entry 79 and the highest, cylinder
    // 255 head 1, is 511. The head check must stay before the lookup.
    std::vector<bool> seen(256 * 2, false);  // cylinder x head
    while (at + 5 <= b.size()) {
        const int cylinder = b[at + 1];
        const int head = b[at + 2];
        const int count = b[at + 3];
        const int size_code = b[at + 4];
        at += 5;
        // 0xFF is no size of its own: it announces a table with one 16-bit size per sector, read
        // after the maps.
        if (size_code >= 8 && size_code != 0xFF) { return "sector size code " + std::to_string(size_code); }
        if ((head & 0x3F) > 1) { return "head " + std::to_string(head & 0x3F); }
        if (count == 0) { return "track without sectors"; }
        const auto track = static_cast<std::size_t>(cylinder * 2 + (head & 1));
        if (seen[track]) { return "track given twice"; }
        seen[track] = true;
        at += static_cast<std::size_t>(count);                             // sector numbers
        if ((head & 0x80) != 0) { at += static_cast<std::size_t>(count); }  // cylinder map
        if ((head & 0x40) != 0) { at += static_cast<std::size_t>(count); }  // head map
        std::vector<std::size_t> sizes(static_cast<std::size_t>(count), bytes_of(size_code));
        if (size_code == 0xFF) {
            for (int i = 0; i < count && at + 2 <= b.size(); ++i, at += 2) {
                sizes[static_cast<std::size_t>(i)] = get_le16(&b[at]);
                const std::size_t s = sizes[static_cast<std::size_t>(i)];
                // A power of two has a single bit set, so 512 & 511 is 0 and passes, while 768 &
                // 767 leaves 512 and is refused.
                if (s < 128 || s > 8192 || (s & (s - 1)) != 0) { return "sector size " + std::to_string(s); }
            }
        }
        for (int i = 0; i < count && at < b.size(); ++i) {
            const int type = b[at++];
            if (type == 0) { continue; }
            if (type > 8) { return "sector record type " + std::to_string(type); }
            // An odd type is followed by the whole sector, an even one by a single fill byte: for
            // 512-byte sectors, type 1 skips 512 bytes and type 2 skips one.
            at += (type % 2 == 1) ? sizes[static_cast<std::size_t>(i)] : 1;
        }
    }
    return {};
}

std::string dsk_problem(const std::vector<std::uint8_t>& b, bool extended) {
    if (b.size() < 256) { return "header cut short"; }
    const int tracks = b[0x30];
    const int sides = b[0x31];
    // The extended header holds one size byte per track, 204 at most.
    if (extended && tracks * sides > 256 - 0x34) { return "track table too long"; }
    std::size_t at = 256;
    for (int t = 0; t < tracks * sides; ++t) {
        // The extended table gives each track's size in units of 256 bytes (0x13 is 4864); the
        // plain format has one 16-bit size for all tracks.
        const std::size_t size =
            extended ? static_cast<std::size_t>(b[0x34 + t]) * 256 : static_cast<std::size_t>(get_le16(&b[0x32]));
        if (size == 0) {
            if (extended) { return "missing track " + std::to_string(t); }
            return "track size 0";
        }
        // The two size tests come first: they keep the signature comparison and the reads at 0x14
        // and 0x15 inside the file.
        if (at + size > b.size() || size < 0x18 ||
            !std::equal(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at) + 10,
                        "Track-Info")) {
            return "missing track " + std::to_string(t);
        }
        const int size_code = b[at + 0x14];
        const int count = b[at + 0x15];
        if (size_code >= 8) { return "sector size code " + std::to_string(size_code); }
        // Sector entries are 8 bytes long and stop at the end of the track block whatever the
        // count says: a 256-byte block has room for 29.
        for (int s = 0; s < count && 0x18 + static_cast<std::size_t>(s) * 8 + 8 <= size; ++s) {
            const int n = b[at + 0x18 + static_cast<std::size_t>(s) * 8 + 3];
            if (n >= 8) { return "sector size code " + std::to_string(n); }
        }
        at += size;
    }
    return {};
}


}  // namespace

std::string image_known_to_crash(const std::vector<std::uint8_t>& bytes) {
    if (disc_media::starts_with(bytes, "IMD ")) { return imd_problem(bytes); }
    if (disc_media::starts_with(bytes, "EXTENDED CPC DSK")) { return dsk_problem(bytes, true); }
    if (disc_media::starts_with(bytes, "MV - CPC")) { return dsk_problem(bytes, false); }
    return {};
}

// Empty also when the file cannot be read.
std::string image_known_to_crash(const std::string& path) {
    const auto bytes = disc_media::read_whole_file(path);
    return bytes ? image_known_to_crash(*bytes) : std::string{};
}

}  // namespace kov
