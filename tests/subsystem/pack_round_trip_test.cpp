// A disc copied twice into a KOV directory, one file purged by verify, the
// directory packed: catalog, check-out and the copy back to a disc then find
// every file under its new slot.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "copy/copy_fixtures.h"
#include "frame/command_line.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/machine.h"
#include "support/command_run.h"
#include "support/test_machine.h"

namespace kov::testing {
namespace {

namespace fs = std::filesystem;

TEST(PackRoundTrip, EveryFileIsFoundUnderItsNewSlot) {
    test_machine m;
    machine().free_limit[2] = 10'000'000;
    fs::create_directories(m.path("work"));
    fs::create_directories(m.path("out"));
    yuf_disc source;
    source.add_file("ABC", 0xE971, 5, 1);
    source.add_file("TABLE", 0xEA0A, 3, 2);
    source.save(m.path("first.img"));
    yuf_disc(2464, 16, 0x00).save(m.path("second.img"));
    machine().drive_path[0] = m.path("first.img").string();
    machine().drive_path[1] = m.path("second.img").string();
    m.apply();

    // Slots ABC, TABLE, ABC_____._02, TABLE___._03; then ABC is lost and purged.
    ASSERT_EQ(run_clean({"kov", "Y2D", "A:", "work"}), 0);
    ASSERT_EQ(run_clean({"kov", "Y2D", "A:", "work"}), 0);
    fs::permissions(m.path("work/ABC"), fs::perms::owner_write, fs::perm_options::add);
    fs::remove(m.path("work/ABC"));
    {
        key_script keys{'P'};
        ASSERT_EQ(run_clean({"kov", "VERIFY", "work"}), 0);
    }
    ASSERT_EQ(run_clean({"kov", "PACK", "work"}), 0);

    const kov_listing packed(m.path("work"));
    ASSERT_EQ(packed.entries().size(), 3u);
    EXPECT_EQ(packed.record_name(0), "TABLE");
    EXPECT_EQ(packed.record_name(1), "ABC");           // its own name was free again
    EXPECT_EQ(packed.record_name(2), "TABLE___._02");  // generated for its new slot
    EXPECT_EQ(packed.record_flag(2), 1);
    for (const char* name : {"TABLE", "ABC", "TABLE___._02"}) { EXPECT_TRUE(fs::exists(m.path("work") / name)) << name; }

    std::string catalog;
    run_clean({"kov", "YUFCAT", "work"}, &catalog);
    EXPECT_NE(catalog.find("TABLE___._02"), std::string::npos) << catalog;

    std::string copied;
    ASSERT_EQ(run_clean({"kov", "D2Y", "work", "B:"}, &copied), 0);
    const std::vector<std::uint8_t> original = read_bytes(m.path("first.img"));
    const std::vector<std::uint8_t> copy = read_bytes(m.path("second.img"));
    const std::vector<entry_bytes> from = disc_entries(original);
    const std::vector<entry_bytes> to = disc_entries(copy);
    ASSERT_EQ(to.size(), 3u) << copied;
    const entry_bytes* expected[] = {&from[1], &from[0], &from[1]};
    for (std::size_t i = 0; i < to.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entry_name(to[i]), entry_name(*expected[i]));
        EXPECT_EQ(disc_file(copy, to[i]), disc_file(original, *expected[i]));
    }

    // Check-out last: without conversion it takes the file out of the directory.
    ASSERT_EQ(run_clean({"kov", "CO", "work", "ABC", "out", "/NS"}), 0);
    std::vector<std::vector<std::uint8_t>> exported;
    for (const auto& file : fs::directory_iterator(m.path("out"))) { exported.push_back(read_bytes(file.path())); }
    EXPECT_EQ(exported, std::vector<std::vector<std::uint8_t>>{pattern(5 * 256, 1)});
}

}  // namespace
}  // namespace kov::testing
