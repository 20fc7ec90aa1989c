// Disc images with structures that crash libdsk 1.5.9 when it reads them:
// sector size codes of 8 or more, extended DSK images with missing tracks,
// tracks without sectors in any format or IMD tracks given twice (libdsk
// keeps every image as LDBS tracks, and asking for a sector ID of a track
// without sectors divides by its sector count of 0), LDBS blocks whose
// lengths run past the end of the file (libdsk allocates what a block header
// claims, up to 4 GiB), and a boot sector that libdsk's geometry probe takes
// for a CP/M one whose block size is 0 (it divides by that). The formats
// libdsk only reads are walked in read_only_image_checks.cpp.

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/media/image_checks.h"
#include "platform/media/image_files.h"

namespace kov {

namespace {

bool holds_at(std::span<const std::uint8_t> bytes, std::size_t at, const char* text) {
    const std::size_t n = std::strlen(text);
    return at + n <= bytes.size() && std::equal(text, text + n, bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

namespace disc_media {

// The probe reads sector 1 of cylinder 0, head 0 as a boot sector (sector 0
// on a disc it takes for an FM one). One that passes as an Amstrad PCW disc
// parameter block (byte 0 of 0 or 3, a known sidedness, cylinders and sectors
// not 0; for a PCW16 disc the same 128 bytes on) has its CP/M block size
// computed as 128 << byte 6 in 32 bits, which is 0 from a shift of 25 on,
// and the probe divides by it.
std::optional<std::string> boot_sector_problem(std::span<const std::uint8_t> sector) {
    std::size_t block = 0;
    if (!sector.empty() && (sector[0] == 0xE9 || sector[0] == 0xEA)) {
        if (!holds_at(sector, 0x2B, "CP/M") || !holds_at(sector, 0x33, "DSK") || !holds_at(sector, 0x7C, "CP/M")) {
            return {};
        }
        block = 0x80;
    }
    if (sector.size() < block + 8) { return {}; }
    const auto d = sector.subspan(block);
    if ((d[0] != 0 && d[0] != 3) || (d[1] & 3) == 3 || d[2] == 0 || d[3] == 0) { return {}; }
    if (d[6] < 25) { return {}; }
    return "boot sector block shift " + std::to_string(d[6]);
}

}  // namespace disc_media

namespace {

using disc_media::boot_sector_problem;
using disc_media::bytes_of;
using disc_media::get_le16;

// The bytes from `at` on, at most `length` of them, as far as the file goes.
std::span<const std::uint8_t> bytes_at(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t length) {
    if (at >= b.size()) { return {}; }
    return std::span(b).subspan(at, std::min(length, b.size() - at));
}

std::string imd_problem(const std::vector<std::uint8_t>& b) {
    std::size_t at = 0;
    while (at < b.size() && b[at] != 0x1A) { ++at; }
    ++at;
    std::vector<bool> seen(256 * 2, false);  // cylinder x head
    while (at + 5 <= b.size()) {
        const int cylinder = b[at + 1];
        const int head = b[at + 2];
        const int count = b[at + 3];
        const int size_code = b[at + 4];
        at += 5;
        if (size_code >= 8 && size_code != 0xFF) { return "sector size code " + std::to_string(size_code); }
        if ((head & 0x3F) > 1) { return "head " + std::to_string(head & 0x3F); }
        if (count == 0) { return "track without sectors"; }
        const auto track = static_cast<std::size_t>(cylinder * 2 + (head & 1));
        if (seen[track]) { return "track given twice"; }
        seen[track] = true;
        const std::size_t numbers = at;
        at += static_cast<std::size_t>(count);                             // sector numbers
        if ((head & 0x80) != 0) { at += static_cast<std::size_t>(count); }  // cylinder map
        if ((head & 0x40) != 0) { at += static_cast<std::size_t>(count); }  // head map
        std::vector<std::size_t> sizes(static_cast<std::size_t>(count), bytes_of(size_code));
        if (size_code == 0xFF) {
            for (int i = 0; i < count && at + 2 <= b.size(); ++i, at += 2) {
                sizes[static_cast<std::size_t>(i)] = get_le16(&b[at]);
                const std::size_t s = sizes[static_cast<std::size_t>(i)];
                if (s < 128 || s > 8192 || (s & (s - 1)) != 0) { return "sector size " + std::to_string(s); }
            }
        }
        for (int i = 0; i < count && at < b.size(); ++i) {
            const int type = b[at++];
            if (type == 0) { continue; }
            if (type > 8) { return "sector record type " + std::to_string(type); }
            const std::size_t size = sizes[static_cast<std::size_t>(i)];
            // A compressed sector (one byte repeated) never passes as a boot sector.
            if (track == 0 && type % 2 == 1 && numbers + static_cast<std::size_t>(i) < b.size() &&
                b[numbers + static_cast<std::size_t>(i)] == 1) {
                if (std::optional<std::string> why = boot_sector_problem(bytes_at(b, at, size))) { return *why; }
            }
            at += (type % 2 == 1) ? size : 1;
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
        const std::size_t size =
            extended ? static_cast<std::size_t>(b[0x34 + t]) * 256 : static_cast<std::size_t>(get_le16(&b[0x32]));
        if (size == 0) {
            if (extended) { return "missing track " + std::to_string(t); }
            return "track size 0";
        }
        if (at + size > b.size() || size < 0x18 ||
            !std::equal(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at) + 10,
                        "Track-Info")) {
            return "missing track " + std::to_string(t);
        }
        const int size_code = b[at + 0x14];
        const int count = b[at + 0x15];
        if (size_code >= 8) { return "sector size code " + std::to_string(size_code); }
        if (count == 0) { return "track without sectors"; }
        // Sector data follow the track header, which grows past 29 sectors.
        std::size_t data = at + 256;
        if (count > 29) { data = at + ((256 + 8 * static_cast<std::size_t>(count - 29) + 255) & ~std::size_t{255}); }
        for (int s = 0; s < count && 0x18 + static_cast<std::size_t>(s) * 8 + 8 <= size; ++s) {
            const std::size_t info = at + 0x18 + static_cast<std::size_t>(s) * 8;
            const int n = b[info + 3];
            if (n >= 8) { return "sector size code " + std::to_string(n); }
            const std::size_t length = extended ? get_le16(&b[info + 6]) : bytes_of(n);
            if (t == 0 && b[info + 2] == 1) {
                if (std::optional<std::string> why = boot_sector_problem(bytes_at(b, data, length))) { return *why; }
            }
            data += length;
        }
        at += size;
    }
    return {};
}


std::uint32_t get_le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Every block libdsk can reach from the header: the used and free lists, the
// track directory, the track headers it names and the sector data blocks
// they name. Each must be a whole block inside the file.
std::string ldbs_problem(const std::vector<std::uint8_t>& b) {
    constexpr std::size_t header = 20;
    if (b.size() < header) { return "header cut short"; }
    // Files of the first version have track headers of a fixed layout.
    const bool first_version = std::equal(b.begin() + 4, b.begin() + 8, "DSK\1");
    auto block_problem = [&](std::uint32_t at) -> std::string {
        if (at > b.size() || b.size() - at < header) { return "block outside the file"; }
        if (!std::equal(b.begin() + at, b.begin() + at + 4, "LDB\1")) { return "not a block"; }
        const std::uint32_t on_disc = get_le32(b, at + 8);
        const std::uint32_t contents = get_le32(b, at + 12);
        if (on_disc > b.size() - at - header || contents > on_disc) { return "block longer than the file"; }
        return {};
    };
    // The linked lists; a list longer than the file has blocks is a loop.
    for (const std::size_t list : {std::size_t{8}, std::size_t{12}}) {
        std::size_t steps = 0;
        for (std::uint32_t at = get_le32(b, list); at != 0; at = get_le32(b, at + 16)) {
            if (const std::string why = block_problem(at); !why.empty()) { return why; }
            if (++steps > b.size() / header) { return "block list runs in a circle"; }
        }
    }
    const std::uint32_t directory = get_le32(b, 16);
    if (directory == 0) { return {}; }
    if (const std::string why = block_problem(directory); !why.empty()) { return why; }
    const std::size_t directory_end = directory + header + get_le32(b, directory + 12);
    const std::size_t entries = directory_end - directory - header < 2 ? 0 : get_le16(&b[directory + header]);
    for (std::size_t e = 0; e < entries; ++e) {
        const std::size_t entry = directory + header + 2 + e * 8;
        if (entry + 8 > directory_end) { return "track directory cut short"; }
        const std::uint32_t target = get_le32(b, entry + 4);
        if (target == 0) { continue; }
        if (const std::string why = block_problem(target); !why.empty()) { return why; }
        if (b[entry] != 'T') { continue; }
        // A track header: its sector entries name the sector data blocks.
        const std::size_t track_end = target + header + get_le32(b, target + 12);
        if (track_end - target - header < 6) { return "track header cut short"; }
        const std::size_t th = target + header;
        const std::size_t fixed = first_version ? 6 : get_le16(&b[th]);
        const std::size_t per_sector = first_version ? 12 : get_le16(&b[th + 2]);
        const std::size_t sectors = get_le16(&b[first_version ? th : th + 4]);
        if (per_sector < 12) { return "sector entries too short"; }
        if (sectors == 0) { return "track without sectors"; }
        const bool first_track = b[entry + 1] == 0 && b[entry + 2] == 0 && b[entry + 3] == 0;  // cylinder 0, head 0
        for (std::size_t k = 0; k < sectors; ++k) {
            const std::size_t sector = th + fixed + k * per_sector;
            if (sector + 12 > track_end) { return "track header cut short"; }
            const std::uint32_t data = get_le32(b, sector + 8);
            if (data == 0) { continue; }
            if (const std::string why = block_problem(data); !why.empty()) { return why; }
            if (first_track && b[sector + 2] == 1 && b[sector + 6] != 0) {
                const auto contents = bytes_at(b, data + header, get_le32(b, data + 12));
                if (std::optional<std::string> why = boot_sector_problem(contents)) { return *why; }
            }
        }
    }
    return {};
}

}  // namespace

std::string image_known_to_crash(const std::vector<std::uint8_t>& bytes) {
    if (disc_media::starts_with(bytes, "LBS\1")) { return ldbs_problem(bytes); }
    if (disc_media::starts_with(bytes, "IMD ")) { return imd_problem(bytes); }
    if (disc_media::starts_with(bytes, "EXTENDED CPC DSK")) { return dsk_problem(bytes, true); }
    if (disc_media::starts_with(bytes, "MV - CPC")) { return dsk_problem(bytes, false); }
    return disc_media::read_only_image_problem(bytes).value_or(std::string{});
}

std::string image_known_to_crash(const std::string& path) {
    const auto bytes = disc_media::read_whole_file(path);
    return bytes ? image_known_to_crash(*bytes) : std::string{};
}

}  // namespace kov
