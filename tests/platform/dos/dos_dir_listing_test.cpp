// The wide DIR listing: its lines, patterns, a missing directory, and the
// pause after each screenful.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/screen/console.h"
#include "platform/dos/dos.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/video.h"
#include "support/test_machine.h"

namespace kov {
namespace {

using testing::test_machine;
using testing::write_text_file;

// The tests lay out host files in a scratch machine, run dos_dir_listing on them and compare what
// it wrote, either captured from standard output or read back from the screen text. The fixture
// fixes the free figure of drive C and turns the screen off, so a test that wants the screen turns
// it on itself. Scripted keys stand in for the keyboard at the pause. The expected heading is
// built from the canonical host path, which must exist by then: /tmp/x/work becomes C:\TMP\X\WORK.
std::string upper_dos_path(const std::filesystem::path& host) {
    std::string text = "C:" + std::filesystem::canonical(host).string();
    for (char& c : text) {
        if (c == '/') { c = '\\'; }
        if (c >= 'a' && c <= 'z') { c = static_cast<char>(c - 'a' + 'A'); }
    }
    return text;
}

class DosDirListing : public ::testing::Test {
protected:
    void SetUp() override {
        // Index 2 is drive C. 1048576 is 2048 whole sectors of 512 bytes, so the listing prints
        // the figure unrounded.
        machine().free_limit[2] = 1048576;
        m.apply();
        console_set_screen(false);
    }
    test_machine m;
};

TEST_F(DosDirListing, WideListingOfADirectory) {
    write_text_file(m.path("work/memo.txt"), "m");
    write_text_file(m.path("work/Report.Doc"), "r");
    write_text_file(m.path("work/longername.text"), "l");
    write_text_file(m.path("work/.hidden"), "h");
    std::filesystem::create_directories(m.path("work/sub"));
    output_capture streams;
    key_script keys(std::vector<int>{});
    EXPECT_EQ(dos_dir_listing("work"), 0);
    // Five names fit on a line, each padded to 16 columns except the last. The long name is cut to
    // eight and three characters, the dot file is left out, and the count of 6 takes in ".", ".."
    // and the subdirectory.
    EXPECT_EQ(streams.out(),
              " Volume in drive C has no label\n"
              " Directory of  " + upper_dos_path(m.path("work")) + "\n"
              "\n"
              ".               ..              LONGERN~ TEX    MEMO     TXT    REPORT   DOC\n"
              "SUB\n"
              "        6 File(s)   1048576 bytes free\n");
}

TEST_F(DosDirListing, PatternsMissingNamesAndFiles) {
    write_text_file(m.path("work/memo.txt"), "m");
    write_text_file(m.path("work/other.dat"), "o");
    output_capture streams;
    EXPECT_EQ(dos_dir_listing("WORK\\*.TXT"), 0);
    // The leading newline proves that MEMO is first on its line: a pattern that "." and ".." do
    // not match leaves them out, and the count falls to 1.
    EXPECT_NE(streams.out().find("\nMEMO     TXT\n        1 File(s)"), std::string::npos) << streams.out();
    EXPECT_EQ(streams.out().find("OTHER"), std::string::npos);
    streams.clear();
    EXPECT_EQ(dos_dir_listing("work\\other.dat"), 0);
    EXPECT_NE(streams.out().find("\nOTHER    DAT\n"), std::string::npos) << streams.out();
    streams.clear();
    EXPECT_NE(dos_dir_listing("nowhere\\"), 0);
    EXPECT_EQ(streams.out(), "File not found\n");
    streams.clear();
    EXPECT_NE(dos_dir_listing("work\\*.XYZ"), 0);
    EXPECT_EQ(streams.out(), "File not found\n");
    streams.clear();
    // An unmapped drive gets its own message, unlike a missing directory on a drive that exists.
    EXPECT_NE(dos_dir_listing("E:\\"), 0);
    EXPECT_EQ(streams.out(), "Invalid drive\n");
}

TEST_F(DosDirListing, PausesAfterEachScreenful) {
    for (int i = 0; i < 120; ++i) {
        char name[16];
        // Three digits with leading zeros make the order by name the same as the order by number,
        // on which the expected positions below rest.
        std::snprintf(name, sizeof name, "f%03d.txt", i);
        write_text_file(m.path("many") / name, "x");
    }
    // On the screen, listing from row 2: 20 lines, the pause, then the rest
    // from row 2 again.
    console_set_screen(true);
    bios_set_cursor(0, 2, 0);
    {
        // The block ends this script before the empty one further down is set up.
        key_script keys({'x'});
        EXPECT_EQ(dos_dir_listing("many"), 0);
        EXPECT_TRUE(keys.used_up());
    }
    // 122 names with "." and "..", 25 lines of them: the second screen
    // starts with the 18th line (names 85 to 89, f083 first).
    EXPECT_EQ(video_text(0, 2, 0, 12), "F083     TXT");
    // Three heading lines and 17 lines of names fill the first screen. The other 8 lines take rows
    // 2 to 9, so the totals land on row 10.
    EXPECT_EQ(video_text(0, 10, 0, 38), "      122 File(s)   1048576 bytes free");
    // Row 11 held names on the first screen; blanks here show that it was cleared before the
    // second.
    EXPECT_EQ(video_text(0, 11, 0, 40), std::string(40, ' '));

    // Off the screen with nobody to press a key: one pause, then the rest.
    console_set_screen(false);
    output_capture streams;
    key_script none(std::vector<int>{});
    EXPECT_EQ(dos_dir_listing("many"), 0);
    const std::string& out = streams.out();
    const auto pause = out.find("Strike a key when ready . . . \n");
    ASSERT_NE(pause, std::string::npos);
    EXPECT_EQ(out.find("Strike a key", pause + 1), std::string::npos);
    EXPECT_NE(out.find("F119     TXT"), std::string::npos);
    EXPECT_NE(out.find("122 File(s)"), std::string::npos);
}

}  // namespace
}  // namespace kov
