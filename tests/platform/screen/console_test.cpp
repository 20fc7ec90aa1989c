// Console output on the screen and on the streams; the capture seam.
#include <gtest/gtest.h>

#include "platform/screen/console.h"
#include "platform/screen/video.h"
#include "support/test_machine.h"

namespace kov {
namespace {

// Drives the console writers and then reads the result back, either from video memory (cells,
// attributes, cursor) or from an output_capture. The fixture's test_machine is built afresh for
// each test. Where text ends up depends on the mode: with the screen on it goes into the cells,
// and after console_set_screen(false) it goes to the standard streams.
class ConsoleOutput : public ::testing::Test {
protected:
    testing::test_machine machine_;
};

TEST_F(ConsoleOutput, OnScreenTextKeepsEachCellsAttribute) {
    video_blank_rows(0, 0x1F, 0, 25);
    video_blank_rows(0, 0x4F, 3, 1);
    bios_set_cursor(0, 2, 78);
    // Starting at column 78, "ab" fills columns 78 and 79, so the 7 wraps to row 3, column 0, and
    // the newline puts z on row 4.
    console_printf("%s%d\nz", "ab", 7);
    EXPECT_EQ(video_text(0, 2, 78, 2), "ab");
    EXPECT_EQ(video_text(0, 3, 0, 3), "7  ");
    EXPECT_EQ(video_attribute(0, 2, 78), 0x1F);
    EXPECT_EQ(video_attribute(0, 3, 0), 0x4F);  // the cell's own attribute
    EXPECT_EQ(video_text(0, 4, 0, 1), "z");
    int row = 0, column = 0;
    bios_get_cursor(0, row, column);
    EXPECT_EQ(row, 4);
    EXPECT_EQ(column, 1);
}

TEST_F(ConsoleOutput, OutputPastRow24Scrolls) {
    bios_set_cursor(0, 24, 0);
    console_write("last\nnew");
    EXPECT_EQ(video_text(0, 23, 0, 4), "last");
    EXPECT_EQ(video_text(0, 24, 0, 4), "new ");
}

TEST_F(ConsoleOutput, OffScreenTextGoesToStandardOutput) {
    console_set_screen(false);
    output_capture outer;
    {
        // The inner capture takes both streams until its block ends; later text reaches the outer
        // one.
        output_capture inner;
        console_printf("%d%%\n", 50);
        error_write("bad\n");
        EXPECT_EQ(inner.out(), "50%\n");
        EXPECT_EQ(inner.err(), "bad\n");
    }
    output_write("after");
    EXPECT_EQ(outer.out(), "after");
    EXPECT_EQ(video_text(0, 0, 0, 3), "   ");
    outer.clear();
    EXPECT_TRUE(outer.out().empty());
}

}  // namespace
}  // namespace kov
