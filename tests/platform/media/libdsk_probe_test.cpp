// libdsk's geometry probe divides by zero on what cylinder 0, head 0 of an
// image may hold, whatever the file format: a track without sectors, or a
// boot sector that passes for a CP/M disc parameter block with a block size of
// 0 (sector 1, or sector 0 of an FM track). The formats libdsk only reads
// (here Apridisk and TeleDisk, whose bytes the program does not parse) are
// checked through libdsk's own reads: such an image is refused with the
// damaged-image message, and look-alikes still open.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "disc/yuf_sectors.h"
#include "faults/fault_support.h"
#include "platform/screen/console.h"
#include "platform/media/floppy_images.h"
#include "platform/media/image_checks.h"
#include "platform/machine.h"
#include "platform/media/image_bytes.h"
#include "support/test_machine.h"

namespace kov::testing {
namespace {

// The PCW16 form: a DOS boot sector naming CP/M, the parameter block 128 bytes on.
bytes pcw16_boot_sector(std::uint8_t block_shift) {
    bytes s(512, 0);
    s[0] = 0xE9;
    std::copy_n("CP/M", 4, s.begin() + 0x2B);
    std::copy_n("DSK", 3, s.begin() + 0x33);
    std::copy_n("CP/M", 4, s.begin() + 0x7C);
    const bytes spec = pcw_boot_sector(block_shift, 128);
    std::copy(spec.begin(), spec.end(), s.begin() + 0x80);
    return s;
}

// Contents that pass for no boot sector at all (and are not one byte repeated,
// which the formats store without data).
bytes plain_sector(std::size_t size) {
    bytes s(size);
    for (std::size_t i = 0; i < size; ++i) { s[i] = static_cast<std::uint8_t>(0x11 + i % 7); }
    return s;
}

struct sector {
    std::uint8_t id;
    bytes data;
};
struct track {
    std::uint8_t cylinder;
    std::vector<sector> sectors;
};

int size_code_of(std::size_t size) {
    int code = 0;
    while ((std::size_t{128} << code) < size) { ++code; }
    return code;
}

// An Apridisk file: a 128-byte signature, then one uncompressed record per
// sector (head 0).
bytes apridisk_image(const std::vector<track>& tracks) {
    bytes image;
    append(image, "ACT Apricot disk image\x1A\x04");
    image.resize(128, 0);
    for (const track& t : tracks) {
        for (const sector& s : t.sectors) {
            put_le32(image, 0xE31D0001);  // a sector record
            put_le16(image, 0x9E90);      // not compressed
            put_le16(image, 16);          // header size
            put_le32(image, static_cast<std::uint32_t>(s.data.size()));
            image.insert(image.end(), {0, s.id});  // head, sector
            put_le16(image, t.cylinder);
            image.insert(image.end(), s.data.begin(), s.data.end());
        }
    }
    return image;
}


// A TeleDisk file without compression, one side, FM or MFM; every sector's
// data stored as they are.
bytes teledisk_image(const std::vector<track>& tracks, bool fm = false) {
    bytes image;
    append(image, "TD");
    image.insert(image.end(), {0, 0, 0x15, static_cast<std::uint8_t>(fm ? 0x80 : 0), 0, 0, 0, 1});
    put_le16(image, teledisk_crc(image));
    for (const track& t : tracks) {
        image.insert(image.end(), {static_cast<std::uint8_t>(t.sectors.size()), t.cylinder, 0, 0});
        for (const sector& s : t.sectors) {
            image.insert(image.end(), {t.cylinder, 0, s.id, static_cast<std::uint8_t>(size_code_of(s.data.size())), 0, 0});
            put_le16(image, static_cast<unsigned>(s.data.size() + 1));
            image.push_back(0);  // stored as it is
            image.insert(image.end(), s.data.begin(), s.data.end());
        }
    }
    image.insert(image.end(), {0xFF, 0, 0, 0});  // end of the tracks
    return image;
}

class LibdskProbe : public ::testing::Test {
protected:
    // Maps the image to A: and probes it for a YUF disc, which finds a disc
    // (not a YUF one) when the image opens; the error stream.
    std::string probe(const std::string& name, const bytes& content, bool opens) {
        write_bytes(m.path(name), content);
        m.map('A', name);
        console_set_screen(false);
        output_capture capture;
        if (opens) {
            EXPECT_EQ(yuf_probe_drive(0).result, yuf_probe::found::not_yuf);
        } else {
            EXPECT_TRUE(yuf_probe_drive(0).failed());
        }
        EXPECT_EQ(machine_end_operation(), 0);
        EXPECT_EQ(read_bytes(m.path(name)), content);
        return capture.err();
    }
    test_machine m;
};

TEST_F(LibdskProbe, ReadOnlyFormatsThatWouldCrashTheProbeAreRefused) {
    const std::pair<const char*, bytes> fatal_boot_sector[] = {
        {"pcw.apr", apridisk_image({{0, {{1, pcw_boot_sector(25)}}}})},
        {"pcw.td0", teledisk_image({{0, {{1, pcw_boot_sector(31)}, {2, plain_sector(512)}}}})},
        {"pcw16.td0", teledisk_image({{0, {{1, pcw16_boot_sector(30)}}}})},
        // On an FM track whose first sector has 512 bytes the probe reads
        // sector 0 as the boot sector, at 256 bytes.
        {"fm.td0", teledisk_image({{0, {{1, plain_sector(512)}, {0, pcw_boot_sector(25, 256)}}}}, true)},
    };
    for (const auto& [name, image] : fatal_boot_sector) {
        SCOPED_TRACE(name);
        // The bytes are not parsed: only libdsk's reads find the boot sector.
        EXPECT_EQ(image_known_to_crash(image), "");
        const std::string err = probe(name, image, false);
        EXPECT_NE(err.find("is damaged (boot sector block shift "), std::string::npos) << err;
        EXPECT_NE(err.find("and cannot be used."), std::string::npos) << err;
    }
    SCOPED_TRACE("empty.td0");
    const std::string err = probe("empty.td0", teledisk_image({{0, {}}, {1, {{1, plain_sector(512)}}}}), false);
    EXPECT_NE(err.find("is damaged (track without sectors) and cannot be used."), std::string::npos) << err;
}

TEST_F(LibdskProbe, LookAlikesInReadOnlyFormatsStillOpen) {
    const std::pair<const char*, bytes> harmless[] = {
        {"good.apr", apridisk_image({{0, {{1, pcw_boot_sector(3)}}}})},
        {"second.apr", apridisk_image({{0, {{1, plain_sector(512)}, {2, pcw_boot_sector(25)}}}})},
        {"cylinder1.td0", teledisk_image({{0, {{1, plain_sector(512)}}}, {1, {{1, pcw_boot_sector(25)}}}})},
        // Sector 0 is only read as a boot sector from an FM track.
        {"mfm.td0", teledisk_image({{0, {{1, plain_sector(512)}, {0, pcw_boot_sector(25, 256)}}}})},
        // Only an empty track 0 crashes the probe.
        {"empty1.td0", teledisk_image({{0, {{1, plain_sector(512)}}}, {1, {}}})},
    };
    for (const auto& [name, image] : harmless) {
        SCOPED_TRACE(name);
        const std::string err = probe(name, image, true);
        EXPECT_EQ(err.find("is damaged"), std::string::npos) << err;
    }
}

// The real program: refused with the message and exit code 1, not a signal.
TEST_F(LibdskProbe, CatalogOfAReadOnlyImageThatWouldCrashTheProbeFails) {
    write_bytes(m.path("pcw.apr"), apridisk_image({{0, {{1, pcw_boot_sector(25)}}}}));
    const faults::run_result r = faults::run_kov(m, {"--drive", "A=pcw.apr", "YUFCAT", "A:"});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("pcw.apr is damaged (boot sector block shift 25) and cannot be used."), std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace kov::testing
