// F4 and F7 of the main menu run verify and pack on the directory typed in.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "frame/frame.h"
#include "platform/screen/keyboard.h"
#include "subsystem/pack_verify_fixture.h"
#include "support/test_machine.h"
#include "volume/yuf_volume.h"

namespace kov {
namespace {

using testing::fixture_directory;
using testing::read_bytes;

// Drives main_menu with scripted keys, then reads the directory file to see what the operation did
// to it. The script has to be in place before the menu starts, and its closing F8 ends the menu so
// that main_menu returns.
TEST(VerifyMenu, F4VerifiesAndPurgesAMissingFile) {
    testing::test_machine machine;
    fixture_directory d;
    d.entries = {{"GONE", type_ascii}, {"HERE", type_ascii}};
    testing::write_directory_file(machine, d, "work");
    // Only HERE gets a host file, so GONE is the entry verify finds missing and the one the
    // scripted p purges.
    testing::write_bytes(machine.path("work/HERE"), testing::data_file(1, 0));
    key_script keys{fkey(4), typed("work\n"), {'p', ' '}, fkey(8)};
    EXPECT_EQ(main_menu(), 0);
    EXPECT_TRUE(keys.used_up());
    const std::vector<std::uint8_t> now = read_bytes(machine.path("work/KOVYUF.DIR"));
    EXPECT_EQ(testing::slot_bytes(now, 0)[11], 0x00);  // purged
    EXPECT_EQ(testing::slot_bytes(now, 1)[11], 0x01);  // still ASCII
}

TEST(PackMenu, F7PacksTheDirectory) {
    testing::test_machine machine;
    fixture_directory d;
    d.entries = {{"GONE", type_purged}, {"HERE", type_ascii}};
    const std::vector<std::uint8_t> old = testing::write_directory_file(machine, d, "work");
    key_script keys{fkey(7), typed("work\n"), {' '}, fkey(8)};
    EXPECT_EQ(main_menu(), 0);
    EXPECT_TRUE(keys.used_up());
    EXPECT_EQ(read_bytes(machine.path("work/KOVYUF.OLD")), old);
    // The whole file is compared, not just one slot: HERE moves from slot 1 to slot 0 and no entry
    // for GONE remains.
    EXPECT_EQ(read_bytes(machine.path("work/KOVYUF.DIR")),
              testing::build_directory_file(fixture_directory{2, {{"HERE", type_ascii}}, {{0, {"HERE", 0}}}}));
}

}  // namespace
}  // namespace kov
