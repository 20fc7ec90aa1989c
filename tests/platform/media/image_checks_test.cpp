// Images whose geometry probe divides by zero inside libdsk: tracks without
// sectors (IMD, EDSK and LDBS, which libdsk keeps as LDBS tracks) and a boot
// sector that passes for a CP/M one with a block size of 0. Each is refused
// before libdsk reads it, with the damaged-image message, and the program
// goes on; a harmless boot sector of the same kind still opens.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "disc/yuf_sectors.h"
#include "platform/screen/console.h"
#include "platform/media/floppy_images.h"
#include "platform/media/image_checks.h"
#include "platform/machine.h"
#include "platform/media/image_bytes.h"
#include "support/test_machine.h"

namespace kov::testing {
namespace {

// An LDBS file of one track, cylinder 0 head 0, holding the given sectors
// (each numbered from 1, 512 bytes, stored in its own block). The first
// version of the format has a fixed track header with the count in front.
bytes ldbs_image(const std::vector<bytes>& sectors, bool first_version = false) {
    constexpr std::uint32_t block_header = 20;
    bytes image;
    append(image, "LBS\1");
    append(image, first_version ? std::string("DSK\1") : std::string("DSK\2"));
    put_le32(image, 0);  // used list
    put_le32(image, 0);  // free list
    put_le32(image, 20);  // track directory
    auto add_block = [&](const std::string& type, const bytes& contents) {
        const auto at = static_cast<std::uint32_t>(image.size());
        append(image, "LDB\1");
        append(image, type);
        put_le32(image, static_cast<std::uint32_t>(contents.size()));
        put_le32(image, static_cast<std::uint32_t>(contents.size()));
        put_le32(image, 0);
        image.insert(image.end(), contents.begin(), contents.end());
        return at;
    };
    const std::uint32_t entry_size = first_version ? 12 : 16;
    const std::uint32_t fixed = first_version ? 6 : 12;
    const std::uint32_t track_at = 20 + block_header + 10;
    std::uint32_t data_at = track_at + block_header + fixed + entry_size * static_cast<std::uint32_t>(sectors.size());
    bytes directory;
    put_le16(directory, 1);
    append(directory, std::string("T\0\0\0", 4));
    put_le32(directory, track_at);
    add_block("DIR\1", directory);
    bytes track;
    if (!first_version) {
        put_le16(track, fixed);
        put_le16(track, entry_size);
    }
    put_le16(track, static_cast<std::uint32_t>(sectors.size()));
    track.insert(track.end(), {1, 2, 0x2C, 0xE5});  // data rate, recording mode, gap, filler
    if (!first_version) { put_le16(track, 0); }
    for (std::size_t k = 0; k < sectors.size(); ++k) {
        track.insert(track.end(), {0, 0, static_cast<std::uint8_t>(k + 1), 2, 0, 0, 1, 0xE5});
        put_le32(track, data_at);
        if (!first_version) { put_le32(track, 0); }
        data_at += block_header + static_cast<std::uint32_t>(sectors[k].size());
    }
    add_block(std::string("T\0\0\0", 4), track);
    for (std::size_t k = 0; k < sectors.size(); ++k) {
        add_block(std::string("S\0\0", 3) + static_cast<char>(k + 1), sectors[k]);
    }
    return image;
}

// An IMD file of one track, cylinder 0 head 0, of 512-byte sectors 1, 2, ...
bytes imd_image(const std::vector<bytes>& sectors) {
    bytes image;
    append(image, "IMD 1.18: test\r\n\x1A");
    image.insert(image.end(), {5, 0, 0, static_cast<std::uint8_t>(sectors.size()), 2});
    for (std::size_t k = 0; k < sectors.size(); ++k) { image.push_back(static_cast<std::uint8_t>(k + 1)); }
    for (const bytes& s : sectors) {
        image.push_back(1);
        image.insert(image.end(), s.begin(), s.end());
    }
    return image;
}

// An extended DSK file of one track of 512-byte sectors 1, 2, ...
bytes edsk_image(const std::vector<bytes>& sectors) {
    bytes image;
    append(image, "EXTENDED CPC DSK File\r\nDisk-Info\r\n");
    image.resize(256, 0);
    image[0x30] = 1;
    image[0x31] = 1;
    image[0x34] = static_cast<std::uint8_t>(1 + 2 * sectors.size());
    bytes track;
    append(track, "Track-Info\r\n");
    track.resize(0x18, 0);
    track[0x14] = 2;
    track[0x15] = static_cast<std::uint8_t>(sectors.size());
    track[0x16] = 0x2A;
    track[0x17] = 0xE5;
    for (std::size_t k = 0; k < sectors.size(); ++k) {
        track.insert(track.end(), {0, 0, static_cast<std::uint8_t>(k + 1), 2, 0, 0});
        put_le16(track, 512);
    }
    track.resize(256, 0);
    for (const bytes& s : sectors) { track.insert(track.end(), s.begin(), s.end()); }
    image.insert(image.end(), track.begin(), track.end());
    return image;
}

class ImageChecks : public ::testing::Test {
protected:
    // The image in drive A: is refused with the damaged-image message, and
    // the file is left as it was.
    void expect_refused(const std::string& name, const bytes& content, const std::string& why) {
        SCOPED_TRACE(name);
        write_bytes(m.path(name), content);
        EXPECT_EQ(image_known_to_crash(content), why);
        m.map('A', name);
        console_set_screen(false);
        output_capture capture;
        EXPECT_TRUE(yuf_probe_drive(0).failed());
        EXPECT_NE(capture.err().find("is damaged (" + why + ")"), std::string::npos) << capture.err();
        EXPECT_EQ(machine_end_operation(), 0);
        EXPECT_EQ(read_bytes(m.path(name)), content);
    }
    test_machine m;
};

// Found by fuzzing: a track header of an LDBS file that lists no sectors
// (libdsk's own dskid ends with SIGFPE on this file).
TEST_F(ImageChecks, LdbsTrackWithoutSectorsIsRefused) {
    expect_refused("empty.ldbs", ldbs_image({}), "track without sectors");
    expect_refused("empty-v1.ldbs", ldbs_image({}, true), "track without sectors");
    // The same file with a sector on its track is no longer refused.
    EXPECT_EQ(image_known_to_crash(ldbs_image({bytes(512, 0xE5)})), "");
    EXPECT_EQ(image_known_to_crash(ldbs_image({bytes(512, 0xE5)}, true)), "");
}

TEST_F(ImageChecks, ExtendedDskTrackWithoutSectorsIsRefused) {
    expect_refused("empty.dsk", edsk_image({}), "track without sectors");
    EXPECT_EQ(image_known_to_crash(edsk_image({bytes(512, 0xE5)})), "");
}

TEST_F(ImageChecks, BootSectorWithABlockSizeOfZeroIsRefusedInEveryFormat) {
    const bytes bad = pcw_boot_sector(25);
    const bytes good = pcw_boot_sector(3);
    const bytes other(512, 0x11);
    const std::string why = "boot sector block shift 25";
    expect_refused("pcw.imd", imd_image({bad}), why);
    expect_refused("pcw.dsk", edsk_image({bad, other}), why);
    expect_refused("pcw.ldbs", ldbs_image({bad}), why);
    expect_refused("pcw-v1.ldbs", ldbs_image({bad}, true), why);
    // Only sector 1 is read as the boot sector, and a real block shift is
    // harmless: these open and are probed (as no YUF disc) without harm.
    const std::pair<const char*, bytes> harmless[] = {
        {"second.imd", imd_image({other, bad})}, {"second.dsk", edsk_image({other, bad})},
        {"second.ldbs", ldbs_image({other, bad})}, {"good.imd", imd_image({good})},
        {"good.dsk", edsk_image({good})}, {"good.ldbs", ldbs_image({good})},
    };
    for (const auto& [name, image] : harmless) {
        SCOPED_TRACE(name);
        EXPECT_EQ(image_known_to_crash(image), "");
        expect_opens_undamaged(m, name, image);
    }
}

}  // namespace
}  // namespace kov::testing
