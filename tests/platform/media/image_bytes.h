// Building disc image files byte by byte for the image tests: little-endian
// fields, boot sectors that libdsk's geometry probe reads, and the check
// that an image opens as a disc without being called damaged.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "disc/yuf_sectors.h"
#include "platform/screen/console.h"
#include "platform/machine.h"
#include "support/test_machine.h"

namespace kov::testing {

using bytes = std::vector<std::uint8_t>;

// Whether floptool (mame-tools), the independent floppy-image reader, is here.
inline bool have_floptool() { return std::system("command -v floptool >/dev/null 2>&1") == 0; }

inline unsigned le16(const bytes& b, std::size_t at) { return b.at(at) | b.at(at + 1) << 8U; }
inline std::uint32_t le32(const bytes& b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16U; }

inline void put_le16(bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put_le32(bytes& b, std::uint32_t v) {
    put_le16(b, v & 0xFFFF);
    put_le16(b, v >> 16);
}
inline void append(bytes& b, const bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
inline void append(bytes& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }

// A boot sector that passes for an Amstrad PCW disc parameter block
// (single-sided, 40 cylinders, 9 sectors of 512 bytes) with the given CP/M
// block shift; from a shift of 25 on, libdsk computes a block size of 0.
inline bytes pcw_boot_sector(std::uint8_t block_shift, std::size_t size = 512) {
    bytes s(size, 0);
    s[2] = 40;
    s[3] = 9;
    s[4] = 2;
    s[5] = 1;
    s[6] = block_shift;
    s[7] = 2;
    return s;
}

// The CRC of TeleDisk headers (polynomial A097h, starting from 0).
inline unsigned teledisk_crc(const bytes& b) {
    unsigned crc = 0;
    for (const std::uint8_t byte : b) {
        crc ^= static_cast<unsigned>(byte) << 8;
        for (int bit = 0; bit < 8; ++bit) { crc = ((crc & 0x8000) != 0 ? (crc << 1) ^ 0xA097 : crc << 1) & 0xFFFF; }
    }
    return crc;
}

// Writes `image` as `name`, puts it in drive A: and probes it: it opens as a
// disc (not a YUF one) and nothing calls it damaged.
inline void expect_opens_undamaged(test_machine& m, const std::string& name, const bytes& image) {
    write_bytes(m.path(name), image);
    m.map('A', name);
    console_set_screen(false);
    output_capture capture;
    EXPECT_EQ(yuf_probe_drive(0).result, yuf_probe::found::not_yuf);
    EXPECT_EQ(capture.err().find("is damaged"), std::string::npos) << capture.err();
    EXPECT_EQ(machine_end_operation(), 0);
}

}  // namespace kov::testing
