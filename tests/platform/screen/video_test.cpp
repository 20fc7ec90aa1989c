// The BIOS video services against the emulated video memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/screen/video.h"
#include "support/test_machine.h"

namespace kov {
namespace {

// Drives the text-mode calls and reads the emulated pages back cell by cell. Tests pass page,
// mode, attribute, row, column and bytes to bios_write_string, then check text, attributes and
// cursor. Rows run 0 to 24 and columns 0 to 79, so the edge cases start at column 78.
std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

class ScreenVideo : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture per test, so this is constructed before each body;
    // expectations of blank cells and a cursor at 0,0 rely on that fresh start.
    testing::test_machine machine_;
};

TEST_F(ScreenVideo, WriteStringWrapsAfterColumn79) {
    bios_write_string(0, 0, 0x1F, 3, 78, bytes("abcd"));
    EXPECT_EQ(video_text(0, 3, 78, 2), "ab");
    EXPECT_EQ(video_text(0, 4, 0, 2), "cd");
    EXPECT_EQ(video_attribute(0, 4, 1), 0x1F);
    // Starting at -1 keeps an output left unset from passing as 0.
    int row = -1, column = -1;
    bios_get_cursor(0, row, column);
    EXPECT_EQ(row, 0);  // mode 0 leaves the cursor
    EXPECT_EQ(column, 0);
}

TEST_F(ScreenVideo, WritingTheLastCellScrollsThePageUp) {
    bios_write_string(0, 0, 0x07, 0, 0, bytes("top"));
    bios_write_string(0, 0, 0x07, 1, 0, bytes("second"));
    // x and y fill row 24; the scroll lifts them to row 23, drops "top", and z lands at 24,0.
    bios_write_string(0, 1, 0x4F, 24, 78, bytes("xyz"));
    EXPECT_EQ(video_text(0, 0, 0, 6), "second");
    EXPECT_EQ(video_text(0, 23, 78, 2), "xy");
    EXPECT_EQ(video_text(0, 24, 0, 2), "z ");
    int row = -1, column = -1;
    bios_get_cursor(0, row, column);  // mode 1 moves the cursor after the text
    EXPECT_EQ(row, 24);
    EXPECT_EQ(column, 1);
}

TEST_F(ScreenVideo, ControlCharactersAreExecuted) {
    const int beeps = video_beep_count();
    // The backspace returns to column 11, so c replaces b; the carriage return puts d at column 0,
    // and the bell leaves the cursor after e.
    bios_write_string(0, 1, 0x07, 5, 10, bytes("ab\bc\rd\ne\a"));
    EXPECT_EQ(video_text(0, 5, 0, 1), "d");
    EXPECT_EQ(video_text(0, 5, 10, 2), "ac");
    EXPECT_EQ(video_text(0, 6, 0, 2), "e ");  // a line feed continues at column 0
    EXPECT_EQ(video_beep_count(), beeps + 1);
    int row = -1, column = -1;
    bios_get_cursor(0, row, column);
    EXPECT_EQ(row, 6);
    EXPECT_EQ(column, 1);
}

TEST_F(ScreenVideo, ModeTwoTakesCharacterAttributePairs) {
    const std::vector<std::uint8_t> cells = {'A', 0x70, 'B', 0x14};
    // Four bytes fill two cells; the pairs' attributes win over the 0x00 argument.
    bios_write_string(1, 2, 0x00, 2, 5, cells);
    EXPECT_EQ(video_char(1, 2, 5), 'A');
    EXPECT_EQ(video_attribute(1, 2, 5), 0x70);
    EXPECT_EQ(video_attribute(1, 2, 6), 0x14);
    EXPECT_EQ(video_char(0, 2, 5), ' ');  // page 0 untouched
}

TEST_F(ScreenVideo, CursorPagesAndModeThree) {
    bios_set_cursor(1, 25, 0);
    // Must leave page 1's cursor alone, and gives the mode set a nonzero position to clear.
    bios_set_cursor(0, 7, 9);
    int row = 0, column = 0;
    bios_get_cursor(1, row, column);
    EXPECT_EQ(row, 25);  // parked off screen
    bios_select_page(1);
    EXPECT_EQ(video_active_page(), 1);
    // Three rows from row 2: rows 2 to 4 change, row 5 does not.
    video_blank_rows(0, 0x1F, 2, 3);
    EXPECT_EQ(video_attribute(0, 4, 79), 0x1F);
    EXPECT_EQ(video_attribute(0, 5, 0), 0x07);
    bios_set_video_mode(3);
    EXPECT_EQ(video_active_page(), 0);
    EXPECT_EQ(video_attribute(0, 3, 0), 0x07);
    bios_get_cursor(0, row, column);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 0);
}

TEST_F(ScreenVideo, DumpHoldsTwentyFiveFullLines) {
    bios_write_string(0, 0, 0x07, 1, 0, bytes("hello"));
    const std::string dump = video_dump(0);
    // Each row is 80 cells plus one character, so row 1 starts at offset 81.
    EXPECT_EQ(dump.size(), 25u * 81u);
    EXPECT_EQ(dump.substr(81, 6), "hello ");
}

}  // namespace
}  // namespace kov
