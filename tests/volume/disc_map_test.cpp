// The disc map of --map: the rows of a disc with files, a purged entry, two
// files claiming the same sectors and unreadable sectors; the colours; and
// that the catalog without the option is what it always was.
#include "volume/disc_map.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/bios_disk.h"
#include "platform/machine.h"
#include "ui/process_state.h"
#include "support/command_run.h"
#include "support/test_machine.h"
#include "support/yuf_image.h"
#include "volume/yuf_volume.h"

namespace kov {
namespace {

using testing::run;
using testing::run_result;
using testing::test_machine;

struct fixture_entry {
    std::string name;
    std::uint16_t type;
    std::uint32_t start;
    std::uint32_t length;
};

// A 5.25-inch YUF disc (1056 sectors, directory of 14 sectors at 2) in the
// test double, the given sectors failing every read.
struct map_disc {
    bios_test_disc medium;

    map_disc(const std::vector<fixture_entry>& entries, const std::vector<std::uint32_t>& bad) {
        medium.format_yuf(1);
        std::vector<std::uint8_t> image =
            testing::volume_image({.volume_name = "KOV_A ", .dir_length = 14, .size = 1056}, 0);
        const testing::image_view view(image);
        for (std::size_t slot = 0; slot < entries.size(); ++slot) {
            const fixture_entry& e = entries[slot];
            view.put_entry(static_cast<std::uint32_t>(slot), testing::image_entry(e.name, e.type, e.start, e.length));
        }
        // The label and the directory; sector 1 stays as formatted.
        for (std::uint32_t n = 0; n < 16; n = n == 0 ? 2 : n + 1) {
            store(n, std::vector<std::uint8_t>(image.begin() + n * 256, image.begin() + (n + 1) * 256));
        }
        for (const std::uint32_t n : bad) { medium.fail(cylinder(n), head(n), sector(n), bios_data_error); }
    }
    static int cylinder(std::uint32_t n) { return static_cast<int>(n / 32); }
    static int head(std::uint32_t n) { return static_cast<int>(n / 16 % 2); }
    static int sector(std::uint32_t n) { return static_cast<int>(n % 16); }
    void store(std::uint32_t n, const std::vector<std::uint8_t>& bytes) {
        std::vector<std::uint8_t>* data = medium.sector_data(cylinder(n), head(n), sector(n));
        ASSERT_NE(data, nullptr) << n;
        std::copy(bytes.begin(), bytes.end(), data->begin());
    }
};

const std::vector<fixture_entry> fixture_entries = {
    {"ALPHA", type_bin, 16, 20},   // A: 16..35
    {"GONE", type_purged, 36, 10}, // purged: 36..45
    {"BETA", type_ascii, 46, 5},   // B: 46..50
    {"ZERO", type_data, 51, 0},    // C: no sectors
    {"OVER", type_bin, 48, 4},     // D: 48..51, three of them BETA's too
};
const std::vector<std::uint32_t> fixture_bad = {20, 40, 100};

// A row of free sectors.
std::string free_row(std::uint32_t first) {
    std::array<char, 64> row{};
    std::snprintf(row.data(), row.size(), "%6u  %3u %4u  ................\n", first, first / 32, first / 16 % 2);
    return row.data();
}

std::string expected_map() {
    std::string text =
        "\n"
        "DISC MAP: 1056 sectors, 66 tracks of 16 (5.25-inch)\n"
        "SECTOR  CYL HEAD  0123456789ABCDEF\n"
        "     0    0    0  #:==============\n"
        "    16    0    1  AAAA!AAAAAAAAAAA\n"
        "    32    1    0  AAAA----!-----BB\n"
        "    48    1    1  ***D............\n"
        "    64    2    0  ................\n"
        "    80    2    1  ................\n"
        "    96    3    0  ....!...........\n";
    for (std::uint32_t first = 112; first < 1056; first += 16) { text += free_row(first); }
    text +=
        "KEY:  # label  : spare  = directory  - purged  . free  ! unreadable  * claimed twice\n"
        "  A  ALPHA      BIN      16-35       20 sectors\n"
        "  -  (purged)   NULL     36-45       10 sectors\n"
        "  B  BETA       ASCII    46-50        5 sectors\n"
        "  C  ZERO       Data            -     0 sectors\n"
        "  D  OVER       BIN      48-51        4 sectors\n"
        "Sectors: 42 used, 1004 free (largest free run 955), 10 purged, 3 unreadable.\n";
    return text;
}

class DiscMap : public ::testing::Test {
protected:
    void SetUp() override {
        // DOS sees a disc it cannot read in A:; the BIOS reads the test double.
        testing::write_bytes(m.path("disc.img"), std::vector<std::uint8_t>(1056 * 256, 0));
        m.map('A', "disc.img");
    }
    test_machine m;
};

TEST_F(DiscMap, RowsKeyAndFiguresOfADiscWithFilesPurgedAndBadSectors) {
    map_disc disc(fixture_entries, fixture_bad);
    machine().map = true;
    const run_result r = run({"kov", "YUFCAT", "A:"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto at = r.out.find("OVER ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string map_text = r.out.substr(r.out.find('\n', at) + 2);  // after the listing's blank line
    EXPECT_EQ(map_text, expected_map());
}

TEST_F(DiscMap, WithoutTheOptionTheCatalogIsUnchanged) {
    map_disc disc(fixture_entries, fixture_bad);
    const run_result plain = run({"kov", "YUFCAT", "A:"});
    machine().map = true;
    const run_result mapped = run({"kov", "YUFCAT", "A:"});
    EXPECT_EQ(plain.code, 0) << plain.err;
    EXPECT_EQ(plain.out.find("DISC MAP"), std::string::npos) << plain.out;
    EXPECT_EQ(mapped.out, plain.out + expected_map());
}

TEST_F(DiscMap, BadDirectorySectors) {
    // The catalog reads the directory up to its end marker: a bad sector there
    // ends the run before any map; one after the marker shows only in the map.
    {
        map_disc disc(fixture_entries, {2});
        machine().map = true;
        const run_result r = run({"kov", "YUFCAT", "A:"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "A read error has occurred.\n");
        EXPECT_EQ(r.out.find("DISC MAP"), std::string::npos) << r.out;
    }
    {
        map_disc disc(fixture_entries, {3});
        machine().map = true;
        const run_result r = run({"kov", "YUFCAT", "A:"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("     0    0    0  #:=!============\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(", 1 unreadable.\n"), std::string::npos) << r.out;
    }
}

TEST(DiscMapColour, KindsOfSectorTakeTheirColours) {
    disc_layout layout;
    layout.drive_type = 2;
    layout.sectors = 16;
    layout.directory_start = 2;
    layout.directory_length = 2;
    layout.entries = {{"FILE      ", type_bin, 0, 4, 3}, {"OLD       ", type_purged, 1, 7, 2}};
    layout.unreadable.assign(16, false);
    layout.unreadable[10] = true;
    const std::string text = draw_disc_map(layout, true);
    EXPECT_NE(text.find("     0    0    0  \x1b[1;36m#:==\x1b[0m\x1b[32mAAA\x1b[0m\x1b[90m--\x1b[0m."
                        "\x1b[1;97;41m!\x1b[0m.....\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  \x1b[32mA\x1b[0m  FILE"), std::string::npos) << text;
    // Without colour not one escape is written.
    EXPECT_EQ(draw_disc_map(layout, false).find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace kov
