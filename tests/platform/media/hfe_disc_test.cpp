// An existing HFE file as a disc: made by INIT in one run, written by D2Y in
// the next, it holds what the same D2Y puts on an IMD; floptool reads the
// rewritten file; a dump with a sector that does not read stays as it is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <unistd.h>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "copy/copy_fixtures.h"
#include "platform/media/drive_sectors.h"
#include "platform/machine.h"
#include "platform/media/floppy_images.h"
#include "platform/media/hfe_disc.h"
#include "platform/media/hfe_writer.h"
#include "platform/screen/keyboard.h"
#include "support/command_run.h"
#include "support/fed_pipe.h"
#include "platform/media/image_bytes.h"
#include "support/test_machine.h"

namespace kov::testing {
namespace {

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;


class HfeDiscs : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("SOURCE_DATE_EPOCH", "1057062896", 1); }
    void TearDown() override { ::unsetenv("SOURCE_DATE_EPOCH"); }

    run_result on(const fs::path& image, const std::vector<std::string>& args, const std::vector<int>& keys = {}) {
        m.map('A', image);
        key_script script(keys);
        return run(args);
    }
    // A KOV directory work/ of a file over several tracks and a short one.
    void make_work() {
        std::string text;
        for (int i = 0; i < 900; ++i) { text += "line " + std::to_string(i * 7919 % 100003) + " of the long file\n"; }
        write_text_file(m.path("LONG.txt"), text);
        write_text_file(m.path("SHORT.txt"), "short\n");
        fs::create_directories(m.path("work"));
        ASSERT_EQ(run({"kov", "CI", "LONG.txt", "work", "/T", "/Q"}).code, 0);
        ASSERT_EQ(run({"kov", "CI", "SHORT.txt", "work", "/T", "/Q"}).code, 0);
    }
    // INIT in one run, D2Y of work/ in the next.
    void make_disc(const std::string& name, const char* option) {
        const run_result init = on(m.path(name), {"kov", "INIT", "A", option, "/Q"}, {key_enter});
        ASSERT_EQ(init.code, 0) << init.err;
        const run_result d2y = on(m.path(name), {"kov", "D2Y", "work", "A:", "/Q"});
        ASSERT_EQ(d2y.code, 0) << name << ": " << d2y.err;
    }
    // Every sector of the disc (numbers 0..31 tried) with its read status.
    read_sectors sectors_of(const fs::path& image, int cylinders) { return sectors_in_drive_a(m, image, cylinders); }
    // Y2D of the whole disc into a fresh KOV directory: the files it made.
    std::map<std::string, bytes> copied(const fs::path& image, const std::string& dir) {
        fs::create_directories(m.path(dir));
        EXPECT_EQ(on(image, {"kov", "Y2D", "A:", dir, "/Q"}).code, 0);
        std::map<std::string, bytes> files;
        for (const auto& e : fs::directory_iterator(m.path(dir))) { files[e.path().filename().string()] = read_bytes(e.path()); }
        return files;
    }

    test_machine m;
};

TEST_F(HfeDiscs, D2yInASecondRunWritesTheHfeAsTheImd) {
    make_work();
    struct medium_case {
        const char* option;
        int cylinders;
        int sides;
    };
    for (const medium_case& c : {medium_case{"/1", 40, 2}, medium_case{"/2", 70, 1}, medium_case{"/3", 77, 2}}) {
        SCOPED_TRACE(c.option);
        const std::string stem = std::string("disc") + (c.option + 1);
        make_disc(stem + ".imd", c.option);
        make_disc(stem + ".hfe", c.option);
        const read_sectors imd = sectors_of(m.path(stem + ".imd"), c.cylinders);
        ASSERT_EQ(imd.size(), static_cast<std::size_t>(c.cylinders * c.sides * 16));
        EXPECT_EQ(sectors_of(m.path(stem + ".hfe"), c.cylinders), imd);
        const run_result imd_list = on(m.path(stem + ".imd"), {"kov", "YUFCAT", "A:"});
        const run_result hfe_list = on(m.path(stem + ".hfe"), {"kov", "YUFCAT", "A:"});
        EXPECT_EQ(hfe_list.code, 0) << hfe_list.err;
        EXPECT_NE(imd_list.out.find("LONG"), std::string::npos) << imd_list.out;
        EXPECT_EQ(hfe_list.out, imd_list.out);
        const auto imd_files = copied(m.path(stem + ".imd"), stem + "_from_imd");
        EXPECT_GE(imd_files.size(), 3U);
        EXPECT_EQ(copied(m.path(stem + ".hfe"), stem + "_from_hfe"), imd_files);
    }
}

// The HFE rewritten from its decoded tracks passes an independent reader.
TEST_F(HfeDiscs, FloptoolReadsTheRewrittenHfe) {
    if (!have_floptool()) { GTEST_SKIP() << "floptool (mame-tools) is not installed"; }
    make_work();
    make_disc("disc.imd", "/3");
    make_disc("disc.hfe", "/3");
    const std::string command = "floptool flopconvert hfe trd '" + m.path("disc.hfe").string() + "' '" +
                                m.path("disc.trd").string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const bytes trd = read_bytes(m.path("disc.trd"));
    std::size_t compared = 0;
    for (const auto& [key, read] : sectors_of(m.path("disc.imd"), 77)) {
        const auto& [c, h, r] = key;
        if (r < 1) { continue; }  // floptool's sector image holds sectors 1..16
        const std::size_t at = (static_cast<std::size_t>(c * 2 + h) * 16 + static_cast<std::size_t>(r - 1)) * 256;
        ASSERT_LE(at + 256, trd.size());
        EXPECT_EQ(bytes(trd.begin() + static_cast<std::ptrdiff_t>(at), trd.begin() + static_cast<std::ptrdiff_t>(at + 256)),
                  read.second)
            << c << "/" << h << "/" << r;
        ++compared;
    }
    EXPECT_EQ(compared, 77U * 2 * 16);
}

// Two data cells flipped in one sector of cylinder 1, head 1 (which D2Y
// writes): that sector fails, the rest read, and the file is never rewritten.
TEST_F(HfeDiscs, ADumpWithABadSectorIsWriteProtectedAndReadsItsGoodSectors) {
    make_work();
    make_disc("disc.hfe", "/3");
    const read_sectors clean = sectors_of(m.path("disc.hfe"), 77);
    const std::string listing = on(m.path("disc.hfe"), {"kov", "YUFCAT", "A:"}).out;
    bytes file = read_bytes(m.path("disc.hfe"));
    // Cylinder 1's blocks; head 1's cells in the second half of each block,
    // the fourth sector's data 146 + 3 * 372 + 60 bytes into the track.
    const std::size_t track = le16(file, 512 + 1 * 4) * 512U;
    const std::size_t cell_byte = (146 + 3 * 372 + 60 + 100) * 2;
    const std::size_t at = track + (cell_byte / 256) * 512 + 256 + cell_byte % 256;
    file.at(at) ^= 0x22;
    write_bytes(m.path("disc.hfe"), file);

    const read_sectors damaged = sectors_of(m.path("disc.hfe"), 77);
    ASSERT_EQ(damaged.size(), clean.size());
    std::vector<sector_key> failed;
    for (const auto& [key, read] : clean) {
        if (damaged.at(key) != read) {
            failed.push_back(key);
            EXPECT_EQ(damaged.at(key).first, bios_data_error);
        }
    }
    ASSERT_EQ(failed.size(), 1U);
    EXPECT_EQ(std::get<0>(failed[0]), 1);
    EXPECT_EQ(std::get<1>(failed[0]), 1);
    EXPECT_EQ(on(m.path("disc.hfe"), {"kov", "YUFCAT", "A:"}).out, listing);

    const run_result d2y = on(m.path("disc.hfe"), {"kov", "D2Y", "work", "A:", "/Q"});
    EXPECT_NE(d2y.code, 0) << d2y.out << d2y.err;
    const std::string reason = "cylinder 1 head 1 sector " + std::to_string(std::get<2>(failed[0])) + " does not read";
    EXPECT_NE(d2y.err.find(reason), std::string::npos) << d2y.err;
    EXPECT_EQ(read_bytes(m.path("disc.hfe")), file);
    m.map('A', m.path("disc.hfe"));
    EXPECT_EQ(floppy_medium(0)->sector_quality(1, 1, std::get<2>(failed[0])), read_quality::failed);
    machine_end_operation();
}

// Tracks of 16 sectors on cylinders 0..2, both heads, every byte telling
// where it is; one sector (2, 1, 5) marked damaged when asked.
disc_media::hfe_tracks three_cylinders(bool damaged) {
    disc_media::hfe_tracks tracks;
    for (int c = 0; c < 3; ++c) {
        for (int h = 0; h < 2; ++h) {
            auto& track = tracks[{c, h}];
            for (int r = 1; r <= 16; ++r) {
                bytes data(256);
                for (std::size_t i = 0; i < data.size(); ++i) { data[i] = static_cast<std::uint8_t>(c * 37 + h * 11 + r + i); }
                const auto id = sector_address{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(h),
                                                           static_cast<std::uint8_t>(r), 1};
                track.push_back({id, data, damaged && c == 2 && h == 1 && r == 5});
            }
        }
    }
    return tracks;
}

// Where byte i of track side (c, h) lies in an HFE file the writer made.
std::size_t side_byte_at(const bytes& file, int c, int h, std::size_t i) {
    return le16(file, 512 + static_cast<std::size_t>(c) * 4) * 512U + (i / 256) * 512 + static_cast<std::size_t>(h) * 256 +
           i % 256;
}

// `into` with track side (c, h) taken from `from`: both files laid out alike.
bytes with_side(bytes into, const bytes& from, int c, int h) {
    for (std::size_t i = 0; i < disc_media::hfe_side_bytes; ++i) {
        const std::size_t at = side_byte_at(into, c, h, i);
        into.at(at) = from.at(at);
    }
    return into;
}

std::unique_ptr<disc_media::saved_medium> open_disc(const fs::path& file) {
    std::string damage;
    auto disc = disc_media::open_hfe_disc(file.string(), false, damage, file.string());
    EXPECT_NE(disc, nullptr) << damage;
    return disc;
}

// A file the writer laid out, with a damaged sector on (2, 1) and the end of
// gap 4b of (0, 1) changed to cells a re-encode would not give: a sector
// written on (0, 0) re-encodes that side alone (not its cylinder), as the
// whole file's encoding does, and the rest of the file stays byte for byte.
// A write on the damaged side is refused, and then the run saves nothing.
TEST_F(HfeDiscs, AWrittenSectorReencodesItsTrackSideAloneAndKeepsTheRestOfTheFile) {
    disc_media::hfe_tracks tracks = three_cylinders(true);
    bytes original = disc_media::hfe_file_bytes(tracks);
    for (std::size_t i = disc_media::hfe_side_bytes - 8; i < disc_media::hfe_side_bytes; ++i) {
        original.at(side_byte_at(original, 0, 1, i)) = 0x55;  // MFM cells of zero bytes, least significant first
    }
    const fs::path file = m.path("own.hfe");
    write_bytes(file, original);

    const bytes sector(256, 0xC3);
    {
        auto disc = open_disc(file);
        ASSERT_NE(disc, nullptr);
        ASSERT_EQ(disc->write(0, 0, 3, 1, sector), bios_ok);
        bytes back(256);
        EXPECT_EQ(disc->read(0, 0, 3, 1, back), bios_ok);
        EXPECT_EQ(back, sector);
        EXPECT_EQ(disc->finish(), 0);
    }
    tracks[{0, 0}][2].data = sector;
    const bytes whole = disc_media::hfe_file_bytes(tracks);
    const bytes saved = read_bytes(file);
    EXPECT_EQ(saved, with_side(original, whole, 0, 0));
    EXPECT_NE(saved, whole) << "the changed gap of (0, 1) is kept, not encoded anew";
    {
        auto disc = open_disc(file);
        ASSERT_NE(disc, nullptr);
        bytes back(256);
        EXPECT_EQ(disc->read(0, 0, 3, 1, back), bios_ok);
        EXPECT_EQ(back, sector);
        EXPECT_EQ(disc->read(2, 1, 5, 1, back), bios_data_error);
        EXPECT_EQ(disc->read(2, 1, 6, 1, back), bios_ok);
        EXPECT_EQ(back, (tracks[{2, 1}][5].data));

        // The damaged side: refused, and what was written before is not saved.
        ASSERT_EQ(disc->write(1, 1, 1, 1, sector), bios_ok);
        EXPECT_EQ(disc->write(2, 1, 6, 1, sector), bios_write_protected);
        EXPECT_NE(disc->write_protection().find("cylinder 2 head 1 sector 5 does not read"), std::string::npos)
            << disc->write_protection();
        EXPECT_EQ(disc->write(0, 1, 1, 1, sector), bios_write_protected);
        EXPECT_EQ(disc->finish(), 0);
    }
    EXPECT_EQ(read_bytes(file), saved);
}

// Every sector written, in a file the writer laid out and in one whose
// header another writer filled in: both saved as the writer's whole file of
// the new sectors. A format past the file's last cylinder lays it out anew,
// with what was written before.
TEST_F(HfeDiscs, AWholeDiscWriteGivesTheWritersWholeFile) {
    const disc_media::hfe_tracks before = three_cylinders(false);
    disc_media::hfe_tracks after = before;
    for (auto& [place, sectors] : after) {
        for (auto& s : sectors) {
            for (auto& b : s.data) { b = static_cast<std::uint8_t>(~b); }
        }
    }
    struct header_case {
        const char* name;
        std::size_t at;   // a header byte changed, or 0
        std::uint8_t value;
    };
    for (const header_case& c : {header_case{"own", 0, 0}, header_case{"other writer", 20, 0x00}}) {
        SCOPED_TRACE(c.name);
        bytes original = disc_media::hfe_file_bytes(before);
        if (c.at != 0) { original.at(c.at) = c.value; }
        const fs::path file = m.path("whole.hfe");
        write_bytes(file, original);
        auto disc = open_disc(file);
        ASSERT_NE(disc, nullptr);
        for (const auto& [place, sectors] : after) {
            for (const auto& s : sectors) {
                ASSERT_EQ(disc->write(place.first, place.second, s.id.sector, 1, s.data), bios_ok);
            }
        }
        EXPECT_EQ(disc->finish(), 0);
        EXPECT_EQ(read_bytes(file), disc_media::hfe_file_bytes(after));
    }

    write_bytes(m.path("grown.hfe"), disc_media::hfe_file_bytes(before));
    auto disc = open_disc(m.path("grown.hfe"));
    ASSERT_NE(disc, nullptr);
    ASSERT_EQ(disc->write(0, 0, 1, 1, after[{0, 0}][0].data), bios_ok);
    std::vector<sector_address> fields;
    for (std::uint8_t r = 1; r <= 16; ++r) { fields.push_back({50, 1, r, 1}); }
    ASSERT_EQ(disc->format(50, 1, fields, 1, 0xE5), bios_ok);
    EXPECT_EQ(disc->finish(), 0);
    disc_media::hfe_tracks grown = before;
    grown[{0, 0}][0].data = after[{0, 0}][0].data;
    for (const auto& f : fields) { grown[{50, 1}].push_back({f, bytes(256, 0xE5)}); }
    EXPECT_EQ(read_bytes(m.path("grown.hfe")), disc_media::hfe_file_bytes(grown));
}

// A check-out that purges its entry on an HFE made by the program changes
// the directory's track side and nothing else of the file, a damaged
// sector elsewhere included; the disc reads back with the entry purged.
TEST_F(HfeDiscs, APurgingCheckOutChangesOnlyTheDirectorysTrackSide) {
    make_work();
    make_disc("disc.hfe", "/3");
    bytes original = read_bytes(m.path("disc.hfe"));
    const std::size_t cell_byte = (146 + 3 * 372 + 60 + 100) * 2;
    original.at(side_byte_at(original, 5, 1, cell_byte)) ^= 0x22;
    write_bytes(m.path("disc.hfe"), original);
    const read_sectors damaged = sectors_of(m.path("disc.hfe"), 77);
    machine_end_operation();

    fs::create_directories(m.path("out"));
    const run_result co = run({"kov", "CO", m.path("disc.hfe").string(), "SHORT", "out", "/Q"});
    ASSERT_EQ(co.code, 0) << co.err;
    EXPECT_EQ(read_bytes(m.path("out/SHORT.TXT")), bytes({'s', 'h', 'o', 'r', 't', '\r', '\n'}));

    const bytes saved = read_bytes(m.path("disc.hfe"));
    ASSERT_EQ(saved.size(), original.size());
    std::set<std::pair<int, int>> sides_changed;
    for (int c = 0; c < 77; ++c) {
        for (int h = 0; h < 2; ++h) {
            for (std::size_t i = 0; i < disc_media::hfe_side_bytes; ++i) {
                if (saved[side_byte_at(saved, c, h, i)] != original[side_byte_at(original, c, h, i)]) {
                    sides_changed.insert({c, h});
                }
            }
        }
    }
    const std::size_t first_track = le16(original, 512) * 512U;
    EXPECT_TRUE(std::equal(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(first_track), original.begin()));
    ASSERT_EQ(sides_changed.size(), 1U);
    EXPECT_EQ(sides_changed.begin()->first, 0) << "the directory is on cylinder 0";

    const read_sectors now = sectors_of(m.path("disc.hfe"), 77);
    std::size_t differing = 0;
    for (const auto& [key, read] : damaged) { differing += now.at(key) != read ? 1 : 0; }
    EXPECT_EQ(differing, 1U) << "one directory sector";
    machine_end_operation();
    const run_result list = on(m.path("disc.hfe"), {"kov", "YUFCAT", "A:"});
    EXPECT_NE(list.out.find("LONG"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("SHORT"), std::string::npos) << list.out;
}

// Compressed, an HFE is the disc inside, written too; from a pipe it is
// read once from memory and write-protected.
TEST_F(HfeDiscs, CompressedAndPipedHfeReadAsTheFile) {
    make_work();
    make_disc("disc.hfe", "/3");
    const std::string listing = on(m.path("disc.hfe"), {"kov", "YUFCAT", "A:"}).out;
    ASSERT_NE(listing.find("LONG"), std::string::npos);
    const std::string gzip = "gzip -k '" + m.path("disc.hfe").string() + "'";
    ASSERT_EQ(std::system(gzip.c_str()), 0);
    EXPECT_EQ(on(m.path("disc.hfe.gz"), {"kov", "YUFCAT", "A:"}).out, listing);
    write_text_file(m.path("THIRD.txt"), "third\n");
    ASSERT_EQ(run({"kov", "CI", "THIRD.txt", "work", "/T", "/Q"}).code, 0);
    const run_result d2y = on(m.path("disc.hfe.gz"), {"kov", "D2Y", "work", "A:", "/Q"});
    EXPECT_EQ(d2y.code, 0) << d2y.err;
    EXPECT_NE(on(m.path("disc.hfe.gz"), {"kov", "YUFCAT", "A:"}).out.find("THIRD"), std::string::npos);

    fed_pipe fed(read_bytes(m.path("disc.hfe")));
    ASSERT_TRUE(fed.made());
    const fs::path pipe = fed.path();
    const run_result piped = on(pipe, {"kov", "YUFCAT", "A:"});
    fed.wait_written();
    EXPECT_EQ(piped.out, listing) << piped.err;
    const run_result refused = on(pipe, {"kov", "D2Y", "work", "A:", "/Q"});
    EXPECT_NE(refused.code, 0);
    EXPECT_NE(refused.err.find("read from a pipe"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace kov::testing
