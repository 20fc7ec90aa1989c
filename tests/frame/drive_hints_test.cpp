// The line after "No disc in drive!" and "Cannot access disc!" that says why
// or what to do: exact standard error for each kind of drive content.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "support/command_run.h"
#include "support/test_machine.h"
#include "support/yuf_image.h"

namespace kov {
namespace {

using testing::run;
using testing::run_result;
using testing::test_machine;

// Label (no volume name) and one empty directory sector of a 3.5-inch double-sided YUF disc,
// as a flat image of 2464 sectors.
std::vector<std::uint8_t> yuf_disc() {
    return testing::volume_image({.volume_name = "", .dir_length = 1}, 2464 - 3);
}

// A 1.44 MB copy of a PC disc whose parameter block gives its 512-byte
// sectors but whose media byte DOS does not know.
std::vector<std::uint8_t> odd_fat_disc() {
    std::vector<std::uint8_t> image(2880 * 512, 0);
    image[11] = 0x00;  // 512 bytes per sector
    image[12] = 0x02;
    image[24] = 18;  // sectors per track
    image[26] = 2;   // heads
    std::copy_n("FAT12   ", 8, image.begin() + 54);
    image[510] = 0x55;
    image[511] = 0xAA;
    return image;
}

const std::string no_disc = "No disc in drive!\n";
const std::string no_access = "Cannot access disc!\n";
const std::string unmapped_a =
    "Drive A holds no disc image: name one with --drive A=PATH before the command, or give the image file in "
    "place of A:.\n";

TEST(DriveHints, OneLineAfterTheMessageSaysWhyOrWhatToDo) {
    struct hint_case {
        const char* content;  // what A: holds
        std::vector<std::string> args;
        std::string err;
    };
    test_machine machine;
    std::filesystem::create_directories(machine.path("w"));
    testing::write_bytes(machine.path("yuf.img"), yuf_disc());
    testing::write_bytes(machine.path("garbage.img"), std::vector<std::uint8_t>(2464 * 256, 0xE5));
    testing::write_bytes(machine.path("short.img"), std::vector<std::uint8_t>(4096, 0x11));
    testing::write_bytes(machine.path("fat.img"), odd_fat_disc());
    const std::string missing = machine.path("new.imd").string();
    const std::string blank =
        "There is no file " + missing + ": drive A holds a blank disc, which INIT A formats as a YUF disc.\n";
    const std::string unreadable =
        "The disc in drive A has no readable 256-byte sectors: it is not a YUF disc, or it is damaged.\n";

    const std::vector<hint_case> cases = {
        {"", {"YUFCAT", "A:"}, no_disc + unmapped_a},
        {"", {"VERIFY", "a:"}, no_disc + unmapped_a},
        {"", {"Y2D", "A:", "w"}, no_disc + unmapped_a},
        {"", {"D2Y", "w", "A:"}, no_disc + unmapped_a},
        {"new.imd", {"YUFCAT", "A:"}, no_access + blank},
        {"new.imd", {"VERIFY", "A:"}, no_access + blank},
        {"yuf.img", {"VERIFY", "A:"},
         no_access + "Drive A holds a YUF disc: VERIFY checks a KOV directory. List the disc with YUFCAT A: or copy "
                     "it into a directory with Y2D A: DIR.\n"},
        {"garbage.img", {"VERIFY", "A:"},
         no_access + "Sector 0 of the disc in drive A holds no YUF label: it is not a YUF disc.\n"},
        {"fat.img", {"VERIFY", "A:"},
         no_access + "The disc in drive A is a FAT disc of 512-byte sectors, not a YUF disc: use mtools for its "
                     "files (mdir -i " + machine.path("fat.img").string() + ").\n"},
        {"short.img", {"YUFCAT", "A:"}, no_access + unreadable},
        {"short.img", {"VERIFY", "A:"}, no_access + unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.content) + " " + c.args[0]);
        if (c.content[0] == '\0') {
            kov::machine().drive_path[0].clear();
            machine.apply();
        } else {
            machine.map('A', c.content);
        }
        std::vector<std::string> args = {"kov"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const run_result r = run(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(missing));  // the diagnosis made no image
}

TEST(DriveHints, AMissingFloppyDriveNamesTheOptions) {
    test_machine machine;
    kov::machine().floppies = 1;
    machine.apply();
    const run_result r = run({"kov", "VERIFY", "B:"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, no_access + "This machine has no floppy drive B: --floppies sets how many it has, --drive B=PATH "
                                 "gives it one.\n");
}

// A drive that --drive mapped to a directory that went away is not ready, as
// a real drive without a disc: the message stands alone.
TEST(DriveHints, AMappedDriveGetsNoImageHint) {
    test_machine machine;
    std::filesystem::create_directories(machine.path("gone"));
    machine.map('D', "gone");
    std::filesystem::remove(machine.path("gone"));
    const run_result r = run({"kov", "Y2D", "D:", "."});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, no_disc);
}

}  // namespace
}  // namespace kov
