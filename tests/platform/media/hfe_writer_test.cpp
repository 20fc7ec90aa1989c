// HFE images made by INIT and D2Y: the header a floppy emulator reads, the
// MFM layout of a track, and an independent reader's view of the sectors
// (floptool of mame-tools, which turns the HFE into a TR-DOS sector image
// of 16 sectors of 256 bytes, numbered 1..16, from its own MFM decoding).
// Also the rate IMD files are written with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "copy/copy_fixtures.h"
#include "platform/media/bios_disk.h"
#include "platform/media/hfe_writer.h"
#include "platform/media/mfm_encoder.h"
#include "platform/media/saved_medium.h"
#include "platform/screen/keyboard.h"
#include "support/command_run.h"
#include "platform/media/image_bytes.h"
#include "support/test_machine.h"

namespace kov::testing {
namespace {

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;
using sector_key = std::tuple<int, int, int>;  // cylinder, head, sector number
using sector_map = std::map<sector_key, bytes>;


// The sectors of an IMD file by their identities, and each track's mode byte.
sector_map imd_sectors(const bytes& b, std::vector<int>* modes = nullptr) {
    sector_map out;
    std::size_t at = 0;
    while (at < b.size() && b[at] != 0x1A) { ++at; }
    ++at;
    while (at + 5 <= b.size()) {
        if (modes != nullptr) { modes->push_back(b[at]); }
        const int cylinder = b[at + 1];
        const int head = b[at + 2];
        const std::size_t count = b[at + 3];
        const std::size_t size = std::size_t{128} << b[at + 4];
        at += 5;
        const std::size_t numbers = at;
        at += count;
        if ((head & 0x80) != 0) { at += count; }
        if ((head & 0x40) != 0) { at += count; }
        for (std::size_t i = 0; i < count; ++i) {
            const int type = b.at(at++);
            if (type == 0) { continue; }
            bytes data = type % 2 == 1 ? bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
                                               b.begin() + static_cast<std::ptrdiff_t>(at + size))
                                       : bytes(size, b.at(at));
            at += type % 2 == 1 ? size : 1;
            out[{cylinder, head & 1, b[numbers + i]}] = std::move(data);
        }
    }
    return out;
}

// floptool's reading of an HFE file as TR-DOS sectors 1..16 of each track
// (cylinder-major, sides interleaved); empty when it refuses the file.
sector_map floptool_sectors(const fs::path& hfe, int sides) {
    const fs::path trd = fs::path(hfe).replace_extension(".trd");
    const std::string command =
        "floptool flopconvert hfe trd '" + hfe.string() + "' '" + trd.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) { return {}; }
    const bytes b = read_bytes(trd);
    sector_map out;
    for (std::size_t at = 0, track = 0; at + 16 * 256 <= b.size(); at += 16 * 256, ++track) {
        for (std::size_t s = 0; s < 16; ++s) {
            const auto first = b.begin() + static_cast<std::ptrdiff_t>(at + s * 256);
            out[{static_cast<int>(track) / sides, static_cast<int>(track) % sides, static_cast<int>(s) + 1}] =
                bytes(first, first + 256);
        }
    }
    return out;
}

struct medium_case {
    const char* option;
    int cylinders;  // of the disc
    int sides;
    int first_sector;
    int header_cylinders;  // of the file
};
const std::vector<medium_case> media = {
    {"/1", 40, 2, 0, 43},
    {"/2", 70, 1, 0, 70},
    {"/3", 77, 2, 1, 77},
};

class HfeImages : public ::testing::Test {
protected:
    test_machine m;
    void SetUp() override { ::setenv("SOURCE_DATE_EPOCH", "1057062896", 1); }
    void TearDown() override { ::unsetenv("SOURCE_DATE_EPOCH"); }

    void init(const std::string& name, const char* option) {
        m.map('A', name);
        key_script keys{key_enter};
        ASSERT_EQ(run_clean({"kov", "INIT", "A", option, "/Q"}), 0) << name;
    }
    // A small KOV directory, work/, of two files.
    void make_work() {
        kov_dir_file source(24);
        source.add("FIRST", 0xE971, 3, 1);
        write_bytes(m.path("work/FIRST"), pattern(3 * 256, 1));
        source.add("SECOND", 0xE971, 5, 2);
        write_bytes(m.path("work/SECOND"), pattern(5 * 256, 2));
        source.save(m.path("work"));
    }
};

TEST_F(HfeImages, HeaderSaysTheRateSpeedAndDriveOfTheMedium) {
    for (const medium_case& c : media) {
        const std::string name = std::string("disc") + (c.option + 1) + ".hfe";
        init(name, c.option);
        const bytes b = read_bytes(m.path(name));
        ASSERT_GE(b.size(), 1024u) << name;
        EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "HXCPICFE");
        EXPECT_EQ(b[8], 0);                       // format revision
        EXPECT_EQ(b[9], c.header_cylinders) << name;
        EXPECT_EQ(b[10], c.sides) << name;
        EXPECT_EQ(b[11], 0x00);                   // ISO/IBM MFM
        EXPECT_EQ(le16(b, 12), 250u);             // kbit/s
        EXPECT_EQ(le16(b, 14), 300u);             // rpm
        EXPECT_EQ(b[16], 0x00);                   // IBM PC double density
        EXPECT_EQ(le16(b, 18), 1u);               // track table in block 1
        EXPECT_EQ(b[20], 0xFF);                   // writes allowed
        EXPECT_EQ(b[21], 0xFF);                   // single step
        // Every cylinder's entry: its blocks in the file, 49 blocks of each side.
        for (int cyl = 0; cyl < c.header_cylinders; ++cyl) {
            const std::size_t entry = 512 + static_cast<std::size_t>(cyl) * 4;
            EXPECT_EQ(le16(b, entry + 2), 2u * 49 * 256);
            EXPECT_EQ(le16(b, entry) * 512u + 2u * 49 * 256, cyl + 1 == c.header_cylinders ? b.size() : le16(b, entry + 4) * 512u);
        }
    }
}

TEST_F(HfeImages, FloptoolReadsTheSectorsInitWrote) {
    if (!have_floptool()) { GTEST_SKIP() << "floptool (mame-tools) is not installed"; }
    for (const medium_case& c : media) {
        const std::string stem = std::string("disc") + (c.option + 1);
        init(stem + ".imd", c.option);
        init(stem + ".hfe", c.option);
        const sector_map wrote = imd_sectors(read_bytes(m.path(stem + ".imd")));
        ASSERT_EQ(wrote.size(), static_cast<std::size_t>(c.cylinders * c.sides * 16)) << stem;
        const sector_map read = floptool_sectors(m.path(stem + ".hfe"), c.sides);
        ASSERT_FALSE(read.empty()) << "floptool refused " << stem << ".hfe";
        // Sectors 1..16 are the ones floptool's sector image holds.
        std::size_t compared = 0;
        for (const auto& [key, data] : wrote) {
            if (std::get<2>(key) < 1) { continue; }
            ASSERT_TRUE(read.contains(key)) << stem;
            EXPECT_EQ(read.at(key), data) << stem << " cylinder " << std::get<0>(key) << " head " << std::get<1>(key)
                                          << " sector " << std::get<2>(key);
            ++compared;
        }
        EXPECT_EQ(compared, static_cast<std::size_t>(c.cylinders * c.sides * (c.first_sector == 1 ? 16 : 15)));
        // Past the disc's cylinders the file's tracks hold no sector.
        for (const auto& [key, data] : read) {
            if (std::get<0>(key) >= c.cylinders) { EXPECT_FALSE(wrote.contains(key)); }
        }
    }
}

// D2Y onto an HFE disc: the same sectors as D2Y onto an IMD of the same disc.
TEST_F(HfeImages, FloptoolReadsWhatD2yWrote) {
    if (!have_floptool()) { GTEST_SKIP() << "floptool (mame-tools) is not installed"; }
    make_work();
    init("disc.imd", "/3");
    ASSERT_EQ(run_clean({"kov", "D2Y", "work", "A:"}), 0);
    const sector_map wrote = imd_sectors(read_bytes(m.path("disc.imd")));

    // The drive names the file; the disc in it is the medium under test.
    m.map('A', "disc.hfe");
    const auto hfe = disc_media::make_hfe_medium(m.path("disc.hfe").string(), false, {});
    {
        const test_medium_scope scope(*hfe);
        key_script keys{key_enter};
        ASSERT_EQ(run_clean({"kov", "INIT", "A", "/3", "/Q"}), 0);
        ASSERT_EQ(run_clean({"kov", "D2Y", "work", "A:"}), 0);
    }
    ASSERT_EQ(hfe->finish(), 0);
    const sector_map read = floptool_sectors(m.path("disc.hfe"), 2);
    ASSERT_FALSE(read.empty()) << "floptool refused disc.hfe";
    ASSERT_EQ(wrote.size(), 2464u);
    for (const auto& [key, data] : wrote) {
        EXPECT_EQ(read.at(key), data) << "cylinder " << std::get<0>(key) << " head " << std::get<1>(key) << " sector "
                                      << std::get<2>(key);
    }
}

TEST(MfmEncoder, FieldsCarryTheirMarksAndCrcs) {
    const bytes data = pattern(256, 9);
    const std::vector<disc_media::track_sector> sectors = {{{3, 1, 7, 1}, data}};
    const std::vector<std::size_t> sizes = {256};
    const auto gaps = disc_media::gaps_for(sizes, disc_media::dd_track_bytes);
    ASSERT_TRUE(gaps.has_value());
    const bytes cells = disc_media::mfm_encode_track(sectors, *gaps, disc_media::dd_track_bytes);
    ASSERT_EQ(cells.size(), 2 * disc_media::dd_track_bytes);
    // The data bits back from the cells, from a byte boundary of the layout.
    const auto byte_at = [&](std::size_t n) {
        std::uint8_t value = 0;
        for (int bit = 0; bit < 8; ++bit) {
            const std::size_t cell = n * 16 + static_cast<std::size_t>(bit) * 2 + 1;
            value = static_cast<std::uint8_t>(value << 1 | ((cells[cell / 8] >> (7 - cell % 8)) & 1));
        }
        return value;
    };
    const auto cell_word = [&](std::size_t n) { return static_cast<unsigned>(cells[2 * n] << 8 | cells[2 * n + 1]); };
    // Gap 4a, sync, the index mark C2 C2 C2 FC with its missing clocks, gap 1.
    const std::size_t iam = gaps->gap4a + 12;
    EXPECT_EQ(byte_at(0), 0x4E);
    for (std::size_t i = 0; i < 3; ++i) { EXPECT_EQ(cell_word(iam + i), 0x5224u); }
    EXPECT_EQ(byte_at(iam + 3), 0xFC);
    const std::size_t id = iam + 4 + gaps->gap1 + 12;
    for (std::size_t i = 0; i < 3; ++i) { EXPECT_EQ(cell_word(id + i), 0x4489u); }
    // A field followed by its CRC leaves the CRC register at zero.
    const auto crc_of = [&](std::size_t first, std::size_t count) {
        std::uint16_t crc = 0xFFFF;
        for (std::size_t n = first; n < first + count; ++n) {
            crc = static_cast<std::uint16_t>(crc ^ byte_at(n) << 8);
            for (int k = 0; k < 8; ++k) { crc = static_cast<std::uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1); }
        }
        return crc;
    };
    EXPECT_EQ(byte_at(id), 0xA1);
    EXPECT_EQ(byte_at(id + 3), 0xFE);
    EXPECT_EQ((bytes{byte_at(id + 4), byte_at(id + 5), byte_at(id + 6), byte_at(id + 7)}), (bytes{3, 1, 7, 1}));
    EXPECT_EQ(crc_of(id, 10), 0);
    const std::size_t dam = id + 10 + gaps->gap2 + 12;
    for (std::size_t i = 0; i < 3; ++i) { EXPECT_EQ(cell_word(dam + i), 0x4489u); }
    EXPECT_EQ(byte_at(dam + 3), 0xFB);
    for (std::size_t i = 0; i < 256; ++i) { ASSERT_EQ(byte_at(dam + 4 + i), data[i]) << i; }
    EXPECT_EQ(crc_of(dam, 4 + 256 + 2), 0);
    EXPECT_NE(crc_of(dam, 4 + 256 + 1), 0);
}

TEST(MfmEncoder, GapsFitTheRevolution) {
    struct row {
        std::size_t count, size;
        bool fits;
        std::size_t gap3;
    };
    const std::vector<row> table = {
        {16, 256, true, 54},  // a YUF track
        {9, 512, true, 54},   // a 720K DOS track
        {10, 512, true, 34},  // tighter: gap 3 narrows
        {11, 512, false, 0},  // more than a revolution holds
    };
    for (const row& r : table) {
        const std::vector<std::size_t> sizes(r.count, r.size);
        const auto gaps = disc_media::gaps_for(sizes, disc_media::dd_track_bytes);
        ASSERT_EQ(gaps.has_value(), r.fits) << r.count << "x" << r.size;
        if (!gaps) { continue; }
        EXPECT_EQ(gaps->gap3, r.gap3) << r.count << "x" << r.size;
        const std::size_t used = 80 + 16 + gaps->gap1 + r.count * (22 + gaps->gap2 + 16 + r.size + 2 + gaps->gap3);
        EXPECT_EQ(used + gaps->gap4b, disc_media::dd_track_bytes);
        EXPECT_GE(gaps->gap4b, 16u);
    }
}

// A format of more than a track holds is refused, and the disc is unchanged.
TEST(HfeMedium, RefusesATrackLongerThanARevolution) {
    test_machine m;
    const auto hfe = disc_media::make_hfe_medium(m.path("over.hfe").string(), false, {});
    std::vector<sector_address> fields;
    for (std::uint8_t s = 1; s <= 11; ++s) { fields.push_back({0, 0, s, 2}); }
    EXPECT_EQ(hfe->format(0, 0, fields, 2, 0xF6), bios_bad_command);
    fields.resize(9);
    EXPECT_EQ(hfe->format(0, 0, fields, 2, 0xF6), bios_ok);
    bytes sector(512);
    EXPECT_EQ(hfe->read(0, 0, 9, 2, sector), bios_ok);
    EXPECT_EQ(sector, bytes(512, 0xF6));
    EXPECT_EQ(hfe->read(0, 0, 10, 2, sector), bios_sector_not_found);
    EXPECT_EQ(hfe->read(0, 0, 9, 1, std::span(sector).first(256)), bios_sector_not_found);
    EXPECT_EQ(hfe->read(1, 0, 1, 2, sector), bios_no_address_mark);
    EXPECT_EQ(hfe->finish(), 0);
    EXPECT_TRUE(fs::exists(m.path("over.hfe")));
}

TEST(ImdRate, InitAndD2yWriteMode5) {
    test_machine m;
    ::setenv("SOURCE_DATE_EPOCH", "1057062896", 1);
    kov_dir_file(24).save(m.path("work"));
    for (const char* option : {"/1", "/2", "/3"}) {
        const std::string name = std::string("disc") + (option + 1) + ".imd";
        m.map('A', name);
        {
            key_script keys{key_enter};
            ASSERT_EQ(run_clean({"kov", "INIT", "A", option, "/Q"}), 0);
        }
        ASSERT_EQ(run_clean({"kov", "D2Y", "work", "A:"}), 0);  // an empty KOV directory
        std::vector<int> modes;
        imd_sectors(read_bytes(m.path(name)), &modes);
        ASSERT_FALSE(modes.empty());
        for (const int mode : modes) { EXPECT_EQ(mode, 5) << name; }
    }
    ::unsetenv("SOURCE_DATE_EPOCH");
}

}  // namespace
}  // namespace kov::testing
