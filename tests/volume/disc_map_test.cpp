// The disc map of --map: the rows of a disc with files, a purged entry, two
// files claiming the same sectors and unreadable sectors; discs whose label
// or directory cannot be read or trusted, drawn as far as they can be read;
// the colours; and that the catalog without the option is what it always was.
#include "volume/disc_map.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/media/bios_disk.h"
#include "platform/machine.h"
#include "ui/process_state.h"
#include "support/command_run.h"
#include "support/test_machine.h"
#include "support/yuf_image.h"
#include "volume/yuf_volume.h"
#include "ui/output_record.h"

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

    map_disc(const std::vector<fixture_entry>& entries, const std::vector<std::uint32_t>& bad,
             const std::function<void(std::vector<std::uint8_t>&)>& change_label = {}) {
        medium.format_yuf(1);
        std::vector<std::uint8_t> image =
            testing::volume_image({.volume_name = "KOV_A ", .dir_length = 14, .size = 1056}, 0);
        const testing::image_view view(image);
        for (std::size_t slot = 0; slot < entries.size(); ++slot) {
            const fixture_entry& e = entries[slot];
            view.put_entry(static_cast<std::uint32_t>(slot), testing::image_entry(e.name, e.type, e.start, e.length));
        }
        if (change_label) {
            std::vector<std::uint8_t> label(image.begin(), image.begin() + 256);
            change_label(label);
            std::copy(label.begin(), label.end(), image.begin());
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
    output.map = true;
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
    output.map = true;
    const run_result mapped = run({"kov", "YUFCAT", "A:"});
    EXPECT_EQ(plain.code, 0) << plain.err;
    EXPECT_EQ(plain.out.find("DISC MAP"), std::string::npos) << plain.out;
    EXPECT_EQ(mapped.out, plain.out + expected_map());
}

TEST_F(DiscMap, ABadDirectorySectorAfterTheEndMarkerShowsOnlyInTheMap) {
    map_disc disc(fixture_entries, {3});
    output.map = true;
    const run_result r = run({"kov", "YUFCAT", "A:"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("     0    0    0  #:=!============\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", 1 unreadable.\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("not known"), std::string::npos) << r.out;
}

// A disc the catalog cannot read whole: its read error and the line that says
// which sector and why, then the map of what could be read. Sectors that no
// readable directory entry accounts for are "not known", not free.
struct damaged_case {
    const char* what;
    std::vector<std::uint32_t> bad;
    std::function<void(std::vector<std::uint8_t>&)> change_label;
    bool random_sectors;  // every sector random bytes (the label changed after)
    int code;
    std::string err;
    std::string first_rows;  // sectors 0-31
    std::string figures;
    std::string note;
};

TEST_F(DiscMap, DamagedDiscsAreDrawnAsFarAsTheyCanBeRead) {
    const std::string unknown_row = "????????????????\n";
    const std::string key_line =
        "KEY:  # label  : spare  = directory  - purged  . free  ! unreadable  * claimed twice  ? not known\n";
    const std::string read_error = "A read error has occurred.\n";
    const damaged_case cases[] = {
        {"the first directory sector unreadable",
         {2},
         {},
         false,
         1,
         read_error + "Sector 2 of the disc in drive A, in its directory, cannot be read: the disc is damaged.\n",
         "     0    0    0  #:!=============\n    16    0    1  " + unknown_row,
         "Sectors: 16 used, 0 free (largest free run 0), 0 purged, 1 unreadable, 1040 not known.\n",
         "Directory sector 2 could not be read: the files of slots 0-7 are not known.\n"},
        {"the label unreadable",
         {0},
         {},
         false,
         1,
         read_error + "Sector 0 of the disc in drive A, its label, cannot be read: the disc is damaged.\n",
         "     0    0    0  !???????????????\n    16    0    1  " + unknown_row,
         "Sectors: 1 used, 0 free (largest free run 0), 0 purged, 1 unreadable, 1055 not known.\n",
         "Sector 0, the label, could not be read: where the directory lies is not known.\n"},
        {"a label whose directory lies past the end of the disc",
         {},
         [](std::vector<std::uint8_t>& label) { testing::store_be32(&label[8], 5000); },
         false,
         1,
         read_error + "Sector 0 of the disc in drive A puts the directory at sectors 5000-5013, outside sectors "
                      "1-1055 of the disc: the label is damaged.\n",
         "     0    0    0  #???????????????\n    16    0    1  " + unknown_row,
         "Sectors: 1 used, 0 free (largest free run 0), 0 purged, 0 unreadable, 1055 not known.\n",
         "Sector 0 puts the directory at sectors 5000-5013, outside sectors 1-1055 of the disc: the label is "
         "damaged.\n"},
        // Random bytes put the directory anywhere; this one past the disc, as
        // most such discs do, so that the listing fails at its first read.
        {"random bytes, no YUF disc at all",
         {},
         [](std::vector<std::uint8_t>& label) { testing::store_be32(&label[8], 0x9C40); },
         true,
         1,
         read_error + "Sector 0 of the disc in drive A holds no YUF label: it is not a YUF disc.\n",
         "     0    0    0  #???????????????\n    16    0    1  " + unknown_row,
         "Sectors: 1 used, 0 free (largest free run 0), 0 purged, 0 unreadable, 1055 not known.\n",
         "Sector 0 holds no YUF label: it is not a YUF disc.\n"},
    };
    for (const damaged_case& c : cases) {
        SCOPED_TRACE(c.what);
        map_disc disc(fixture_entries, c.bad);
        if (c.random_sectors) {
            std::mt19937 bytes(23);
            for (std::uint32_t n = 0; n < 1056; ++n) {
                std::vector<std::uint8_t> sector(256);
                for (std::uint8_t& b : sector) { b = static_cast<std::uint8_t>(bytes()); }
                if (n == 0) {
                    ASSERT_FALSE(sector[0] == 0x80 && sector[1] == 0x00);
                    c.change_label(sector);
                }
                disc.store(n, sector);
            }
        } else if (c.change_label) {
            std::vector<std::uint8_t> label(256);
            std::copy_n(disc.medium.sector_data(0, 0, 0)->begin(), 256, label.begin());
            c.change_label(label);
            disc.store(0, label);
        }
        output.map = true;
        const run_result r = run({"kov", "YUFCAT", "A:", "/Q"});
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err, c.err);
        const std::string title = "\nDISC MAP: 1056 sectors, 66 tracks of 16 (5.25-inch)\n"
                                  "SECTOR  CYL HEAD  0123456789ABCDEF\n";
        ASSERT_TRUE(r.out.starts_with(title)) << r.out;
        EXPECT_TRUE(r.out.substr(title.size()).starts_with(c.first_rows)) << r.out;
        EXPECT_NE(r.out.find(key_line + c.figures + c.note), std::string::npos) << r.out;
        EXPECT_TRUE(r.out.ends_with(c.note)) << r.out;
        // Without the option the catalog fails as it always did, with the same lines.
        output.map = false;
        const run_result plain = run({"kov", "YUFCAT", "A:", "/Q"});
        EXPECT_EQ(plain.code, c.code);
        EXPECT_EQ(plain.err, c.err);
        EXPECT_EQ(plain.out, "");
    }
}

TEST_F(DiscMap, TheFilesOfTheReadableDirectorySectorsStayInTheMap) {
    // Nine files: the ninth is in the second directory sector, which reads.
    std::vector<fixture_entry> entries;
    for (std::uint32_t k = 0; k < 9; ++k) {
        std::string name = "F";
        name += std::to_string(k);
        entries.push_back({name, type_bin, 16 + 2 * k, 2});
    }
    map_disc disc(entries, {2});
    output.map = true;
    const run_result r = run({"kov", "YUFCAT", "A:", "/Q"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("    32    1    0  AA??????????????\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  A  F8         BIN      32-33        2 sectors\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Sectors: 18 used, 0 free (largest free run 0), 0 purged, 1 unreadable, 1038 not known.\n"),
              std::string::npos)
        << r.out;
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
