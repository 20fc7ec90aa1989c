// The formats libdsk 1.5.9 only reads, walked as its loaders walk them, for
// the sizes they take from the file and use without bounds:
// - Apridisk: a record's data size is allocated (up to 4 GiB) and written
//   before the allocation is checked, a compressed record expands to up to
//   65535 bytes per 3, and a track's sector count is 16 bits wide and wraps.
// - TeleDisk: a sector size code is a shift of any size, a repeated pattern
//   of more than 256 bytes overruns the loader's pattern buffer, and a
//   pattern run past the end of its sector writes past the sector buffer.
// - CopyQM: the header's sector size, heads and sectors per track decide
//   every allocation and how much the run-length data expand to, with no
//   bound (a sector size of 0 is read one byte past its buffer); and data
//   that end too soon, or whose CRC is wrong, make the loader free its store
//   twice.
// - QRST: the two descriptions are read up to a zero byte, which need not
//   be inside the header.
// SAP's loader reads fixed sizes only.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/media/image_checks.h"
#include "platform/media/image_files.h"

namespace kov::disc_media {

namespace {

std::uint32_t le32_at(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

bool holds_text(std::span<const std::uint8_t> b, std::size_t at, std::string_view text) {
    return at + text.size() <= b.size() && std::equal(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

// A sector size that another format could hold: 128 << 0..6.
bool sector_size_possible(std::size_t size) { return size >= 128 && size <= 8192 && (size & (size - 1)) == 0; }

// ---- Apridisk ----------------------------------------------------------------

constexpr std::uint32_t apridisk_deleted = 0xE31D0000;
constexpr std::uint32_t apridisk_sector = 0xE31D0001;
constexpr std::uint32_t apridisk_creator = 0xE31D0003;  // after the comment, 0xE31D0002
constexpr std::uint16_t apridisk_uncompressed = 0x9E90;
constexpr std::uint16_t apridisk_compressed = 0x3E5A;
// More text than any comment holds: the loader expands a compressed text
// in memory (a stored one is no longer than the file).
constexpr std::size_t apridisk_longest_text = 65536;
// A track holds a few dozen sectors at most; the loader's count wraps at 65536.
constexpr std::size_t most_sectors_on_a_track = 255;

bool apridisk_record_type(std::uint32_t type) { return type >= apridisk_deleted && type <= apridisk_creator; }

// The signature is the text and zeros up to byte 128; the loader takes the
// file only when the first record has a known type.
bool is_apridisk(std::span<const std::uint8_t> b) {
    constexpr std::string_view text("ACT Apricot disk image\x1A\x04", 24);
    if (b.size() < 132 || !holds_text(b, 0, text)) { return false; }
    if (!std::all_of(b.begin() + text.size(), b.begin() + 128, [](std::uint8_t c) { return c == 0; })) { return false; }
    return apridisk_record_type(le32_at(b, 128));
}

std::optional<std::string> apridisk_problem(std::span<const std::uint8_t> b) {
    std::map<std::pair<unsigned, unsigned>, std::size_t> sectors_on_track;  // cylinder, head
    std::size_t at = 128;
    // A record header cut short ends the file for the loader.
    while (b.size() - at >= 16) {
        const std::uint32_t type = le32_at(b, at);
        const std::uint16_t compression = get_le16(&b[at + 4]);
        const std::uint16_t header_size = get_le16(&b[at + 6]);
        const std::uint32_t data_size = le32_at(b, at + 8);
        const unsigned head = b[at + 12];
        const unsigned cylinder = get_le16(&b[at + 14]);
        // The loader stops at a record it does not know (and does not open
        // the file), and reads on to the end of the file past a header of
        // another size than 16 bytes.
        if (!apridisk_record_type(type)) { return {}; }
        if (compression != apridisk_uncompressed && compression != apridisk_compressed) { return {}; }
        if (compression == apridisk_compressed && data_size < 3) { return {}; }
        if (header_size != 16) { return {}; }
        at += 16;
        if (data_size > b.size() - at) { return "record runs past the end of the file"; }
        const auto data = b.subspan(at, data_size);
        at += data_size;
        if (type == apridisk_deleted) { continue; }
        std::size_t size = data_size;
        if (compression == apridisk_compressed) {
            // Runs of 3 bytes: a 16-bit count and the byte repeated.
            size = 0;
            for (std::size_t run = 0; run + 3 <= data.size(); run += 3) { size += get_le16(&data[run]); }
        }
        if (type != apridisk_sector) {
            if (compression == apridisk_compressed && size > apridisk_longest_text) {
                return "text of " + std::to_string(size) + " bytes";
            }
            continue;
        }
        if (!sector_size_possible(size)) { return "sector size " + std::to_string(size); }
        if (++sectors_on_track[{cylinder, head}] > most_sectors_on_a_track) {
            return "more than " + std::to_string(most_sectors_on_a_track) + " sectors on a track";
        }
    }
    return {};
}

// ---- TeleDisk ----------------------------------------------------------------

// The CRC of TeleDisk headers (polynomial A097h, from 0).
unsigned teledisk_crc(std::span<const std::uint8_t> b) {
    unsigned crc = 0;
    for (const std::uint8_t byte : b) {
        crc ^= static_cast<unsigned>(byte) << 8;
        for (int bit = 0; bit < 8; ++bit) { crc = ((crc & 0x8000) != 0 ? (crc << 1) ^ 0xA097 : crc << 1) & 0xFFFF; }
    }
    return crc;
}

// A file without advanced compression whose header the loader takes.
// (Files with it, "td", are expanded by libdsk before the loader sees them,
// and cannot be walked here without expanding them too.)
bool is_teledisk(std::span<const std::uint8_t> b) {
    return b.size() >= 12 && b[0] == 'T' && b[1] == 'D' && teledisk_crc(b.first(10)) == get_le16(&b[10]);
}

std::optional<std::string> teledisk_problem(std::span<const std::uint8_t> b) {
    std::size_t at = 12;
    const auto take = [&](std::size_t n) {
        if (b.size() - at < n) { return false; }
        at += n;
        return true;
    };
    if ((b[7] & 0x80) != 0) {  // a comment: a 10-byte header holding its length, then its text
        if (!take(10) || !take(get_le16(&b[at - 10 + 2]))) { return {}; }
    }
    // The loader stops where the file does.
    while (take(4)) {
        const unsigned count = b[at - 4];
        if (count == 0xFF) { return {}; }  // end of the tracks
        for (unsigned s = 0; s < count; ++s) {
            if (!take(6)) { return {}; }
            const unsigned size_code = b[at - 6 + 3];
            const unsigned flags = b[at - 6 + 4];
            if (size_code >= 8) { return "sector size code " + std::to_string(size_code); }
            if ((flags & 0x30) != 0) { continue; }  // no data stored
            if (!take(3)) { return {}; }
            const unsigned encoding = b[at - 1];
            const std::size_t size = bytes_of(static_cast<int>(size_code));
            if (encoding == 0) {
                if (!take(size)) { return {}; }
            } else if (encoding == 1) {
                if (!take(4)) { return {}; }
            } else if (encoding == 2) {
                // Runs of bytes as they are, or of a pattern of 2^type bytes
                // repeated, until the sector is full.
                for (std::size_t filled = 0; filled < size;) {
                    if (!take(2)) { return {}; }
                    const unsigned type = b[at - 2];
                    const unsigned length = b[at - 1];
                    if (type == 0) {
                        if (!take(length)) { return {}; }
                        filled += length;
                        continue;
                    }
                    if (type > 8) { return "pattern type " + std::to_string(type); }
                    const std::size_t pattern = std::size_t{1} << type;
                    if (filled + length * pattern > size) { return "pattern run past the end of a sector"; }
                    if (!take(pattern)) { return {}; }
                    filled += length * pattern;
                }
            } else {
                return {};  // the loader gives up on the file
            }
        }
    }
    return {};
}

// ---- CopyQM ------------------------------------------------------------------

constexpr std::size_t copyqm_header = 133;
// More sector data than a floppy track holds (an ED track holds 18 KiB).
constexpr std::size_t most_bytes_on_a_track = 65536;

bool is_copyqm(std::span<const std::uint8_t> b) {
    if (b.size() < copyqm_header || b[0] != 'C' || b[1] != 'Q') { return false; }
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < copyqm_header; ++i) { sum = static_cast<std::uint8_t>(sum + b[i]); }
    return sum == 0;
}

// CopyQM's CRC: the reflected CRC-32 table, of which its index keeps 6 bits.
std::uint32_t copyqm_crc_step(std::uint32_t crc, std::uint8_t byte) {
    std::uint32_t entry = (byte ^ crc) & 0x3F;
    for (int bit = 0; bit < 8; ++bit) { entry = (entry & 1) != 0 ? (entry >> 1) ^ 0xEDB88320 : entry >> 1; }
    return entry ^ (crc >> 8);
}

std::optional<std::string> copyqm_problem(std::span<const std::uint8_t> b) {
    const std::size_t sector_size = get_le16(&b[0x03]);
    const std::size_t sectors = get_le16(&b[0x10]);
    const std::size_t heads = get_le16(&b[0x12]);
    const std::size_t cylinders = b[0x5B];
    const std::uint32_t data_crc = le32_at(b, 0x5C);
    const std::size_t comment = get_le16(&b[0x6F]);
    const bool read_any = cylinders != 0 && heads != 0 && sectors != 0;
    if (read_any) {
        if (!sector_size_possible(sector_size)) { return "sector size " + std::to_string(sector_size); }
        if (heads > 2) { return "heads " + std::to_string(heads); }
        if (sectors * sector_size > most_bytes_on_a_track) {
            return std::to_string(sectors) + " sectors of " + std::to_string(sector_size) + " bytes on a track";
        }
    }
    // The loader expands the whole disc from runs after the comment: a count
    // of bytes as they are, or a negative count and the byte it repeats (a
    // count of 0 stands for one byte). Where the runs end before the disc
    // does, or the CRC of what they expand to is wrong, the loader frees its
    // store twice.
    std::size_t wanted = read_any ? cylinders * heads * sectors * sector_size : 0;
    std::uint32_t crc = 0;
    std::size_t at = copyqm_header + comment;
    if (at > b.size()) { return "comment runs past the end of the file"; }
    while (wanted > 0) {
        if (b.size() - at < 2) { return "disc data cut short"; }
        const auto count = static_cast<std::int16_t>(get_le16(&b[at]));
        at += 2;
        if (count > 0) {
            const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), wanted);
            if (b.size() - at < n) { return "disc data cut short"; }
            for (std::size_t i = 0; i < n; ++i) { crc = copyqm_crc_step(crc, b[at + i]); }
            at += static_cast<std::size_t>(count);
            wanted -= n;
        } else if (count < 0) {
            if (at >= b.size()) { return "disc data cut short"; }
            const std::uint8_t byte = b[at++];
            const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(-count), wanted);
            for (std::size_t i = 0; i < n; ++i) { crc = copyqm_crc_step(crc, byte); }
            wanted -= n;
        } else {
            crc = copyqm_crc_step(crc, 0xF6);
            --wanted;
        }
    }
    // Old images have no CRC.
    if (data_crc != 0 && data_crc != crc) { return "disc data CRC wrong"; }
    return {};
}

// ---- QRST --------------------------------------------------------------------

constexpr std::size_t qrst_header = 796;

bool is_qrst(std::span<const std::uint8_t> b) {
    return b.size() >= qrst_header && holds_text(b, 0, "QRST") && b[12] >= 1 && b[12] <= 7;
}

std::optional<std::string> qrst_problem(std::span<const std::uint8_t> b) {
    // The first description runs into the second where it has no zero.
    const auto second = b.subspan(0x4B, qrst_header - 0x4B);
    if (std::find(second.begin(), second.end(), 0) == second.end()) { return "description without an end"; }
    return {};
}

}  // namespace

bool read_only_image_marked(std::span<const std::uint8_t> bytes) {
    return is_apridisk(bytes) || is_teledisk(bytes) || is_copyqm(bytes) || is_qrst(bytes);
}

std::optional<std::string> read_only_image_problem(std::span<const std::uint8_t> bytes) {
    if (is_apridisk(bytes)) { return apridisk_problem(bytes); }
    if (is_teledisk(bytes)) { return teledisk_problem(bytes); }
    if (is_copyqm(bytes)) { return copyqm_problem(bytes); }
    if (is_qrst(bytes)) { return qrst_problem(bytes); }
    return {};
}

}  // namespace kov::disc_media
