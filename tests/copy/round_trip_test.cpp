// A disc through all three copies: YUF2DOS (twice), DOS2DOS, DOS2YUF.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "copy/copy_fixtures.h"
#include "frame/command_line.h"
#include "platform/screen/console.h"
#include "platform/machine.h"
#include "support/command_run.h"
#include "support/test_machine.h"

namespace kov::testing {
namespace {

namespace fs = std::filesystem;

// Sends a disc with four files and a purged entry through Y2D twice, D2D and D2Y, then compares
// the final disc with the first. Each step reads what an earlier one wrote, so the order is fixed
// and a failed copy ends the test at once. Because the disc goes into one directory twice, the
// result holds the four files two times over, the second set having travelled under generated DOS
// names.
TEST(CopyRoundTrip, EveryByteSurvivesAllThreeCopies) {
    test_machine m;
    machine().free_limit[2] = 10'000'000;
    fs::create_directories(m.path("work"));
    fs::create_directories(m.path("work2"));

    yuf_disc first;
    first.add_file("ABC", 0xE971, 5, 1);
    first.add_purged();
    first.add_file("table", 0xE961, 97, 2);  // more than one transfer
    first.add_file("EMPTY", 0xEA0A, 0, 3);
    first.add_file("SYSTEMFILE", 0xE942, 1, 4);
    first.save(m.path("first.img"));
    yuf_disc(2464, 16, 0x00).save(m.path("second.img"));
    machine().drive_path[0] = m.path("first.img").string();
    machine().drive_path[1] = m.path("second.img").string();
    m.apply();

    // Twice into one directory: the second set under generated names.
    ASSERT_EQ(run_clean({"kov", "Y2D", "A:", "work"}), 0);
    ASSERT_EQ(run_clean({"kov", "Y2D", "A:", "work"}), 0);
    const kov_listing work(m.path("work"));
    ASSERT_EQ(work.entries().size(), 8u);
    EXPECT_EQ(work.record_name(4), "ABC_____._04");
    // A generated name is padded to 8.3 with underscores and its last two places take the slot
    // number. ABC in slot 4 gives ABC_____._04, while SYSTEMFI.LE in slot 7 keeps the L of its
    // extension.
    EXPECT_EQ(work.record_name(7), "SYSTEMFI.L07");
    for (const char* name : {"ABC", "TABLE", "EMPTY", "SYSTEMFI.LE", "ABC_____._04", "TABLE___._05",
                             "EMPTY___._06", "SYSTEMFI.L07"}) {
        EXPECT_TRUE(fs::exists(m.path("work") / name)) << name;
    }
    std::string catalog;
    run_clean({"kov", "YUFCAT", "work"}, &catalog);
    EXPECT_NE(catalog.find("ABC_____._04"), std::string::npos) << catalog;

    ASSERT_EQ(run_clean({"kov", "D2D", "work", "work2"}), 0);
    ASSERT_EQ(run_clean({"kov", "D2Y", "work2", "B:"}), 0);

    const std::vector<std::uint8_t> source = read_bytes(m.path("first.img"));
    const std::vector<std::uint8_t> copy = read_bytes(m.path("second.img"));
    std::vector<entry_bytes> originals = disc_entries(source);
    originals.erase(originals.begin() + 1);  // the purged entry
    const std::vector<entry_bytes> copies = disc_entries(copy);
    ASSERT_EQ(copies.size(), 2 * originals.size());
    for (std::size_t i = 0; i < copies.size(); ++i) {
        // The copies repeat the originals in order, so copy 5 is compared with original 1, table.
        // The start sector and the stamp in bytes 20 to 25 are not compared, since copying gives
        // them new values.
        const entry_bytes& want = originals[i % originals.size()];
        const entry_bytes& got = copies[i];
        SCOPED_TRACE(entry_name(want));
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + 12, want.begin()));   // name, type
        EXPECT_EQ(entry_length(got), entry_length(want));
        EXPECT_TRUE(std::equal(got.begin() + 26, got.end(), want.begin() + 26));  // volume, implementation
        EXPECT_EQ(disc_file(copy, got), disc_file(source, want));
    }
}

}  // namespace
}  // namespace kov::testing
