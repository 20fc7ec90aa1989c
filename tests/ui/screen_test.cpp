// The screen layer: softkey bar, title line, message area, cursor parking.
#include <gtest/gtest.h>

#include <string>

#include "platform/screen/console.h"
#include "platform/screen/video.h"
#include "ui/process_state.h"
#include "support/test_machine.h"
#include "ui/screen.h"
#include "ui/output_record.h"

namespace kov {
namespace {

// gtest builds a new fixture object for each test, so machine_ is set up before the test body and
// torn down after it. The tests never name it, but it has to stay a member to live that long.
class ScreenLayer : public ::testing::Test {
protected:
    testing::test_machine machine_;
};

TEST_F(ScreenLayer, SoftkeyFrameDigitsGapsAndUntouchedLastCell) {
    // The text in row 0 is bait: one scroll of the page would carry it away, and the last check
    // would miss it.
    write_text(0, 0x07, 0, 0, "row zero");
    // 0x2E marks row 24 beforehand, so that the check of column 79 can tell a cell left alone from
    // one that was written.
    video_blank_rows(0, 0x2E, 24, 1);
    softkey_frame(display.frame_attribute, display.label_attribute);
    // Keys come in pairs: digits 9 columns apart within a pair, 11 between pairs. Key 2 has its
    // digit at 10 and its eight label cells at 11 to 18, which leaves 19 and 20 as the gap before
    // key 3 at 21.
    const int digit_columns[] = {1, 10, 21, 30, 41, 50, 61, 70};
    for (int n = 1; n <= 8; ++n) {
        const int c = digit_columns[n - 1];
        EXPECT_EQ(video_char(0, 23, c), '0' + n);
        EXPECT_EQ(video_attribute(0, 23, c), display.frame_attribute);
        EXPECT_EQ(video_attribute(0, 23, c + 1), display.label_attribute);  // field starts right of it
        EXPECT_EQ(video_attribute(0, 24, c + 8), display.label_attribute);
    }
    EXPECT_EQ(video_attribute(0, 23, 0), display.frame_attribute);
    EXPECT_EQ(video_attribute(0, 23, 19), display.frame_attribute);
    EXPECT_EQ(video_attribute(0, 23, 20), display.frame_attribute);
    EXPECT_EQ(video_char(0, 23, 79), '\0');  // the blank line's NUL
    EXPECT_EQ(video_attribute(0, 24, 79), 0x2E);  // never written
    EXPECT_EQ(video_text(0, 0, 0, 8), "row zero");  // no scroll
}

TEST_F(ScreenLayer, MainSoftkeysAndAbsentLabels) {
    softkey_frame(display.frame_attribute, display.label_attribute);
    main_softkeys(display.label_attribute);
    EXPECT_EQ(video_text(0, 23, 2, 8), "Initial.");
    EXPECT_EQ(video_text(0, 24, 11, 8), "  Copy  ");
    EXPECT_EQ(video_text(0, 24, 71, 8), "  EXIT  ");
    EXPECT_EQ(video_text(0, 23, 70, 1), "8");
    // Empty strings must blank all eight cells of the field, yet leave the digit to its left and
    // the label attribute in place.
    softkey_label(3, display.label_attribute, "", "");
    EXPECT_EQ(video_text(0, 23, 22, 8), "        ");
    EXPECT_EQ(video_text(0, 23, 21, 1), "3");
    EXPECT_EQ(video_attribute(0, 24, 22), display.label_attribute);
}

TEST_F(ScreenLayer, ShowSoftkeysPutsUpAMenuTable) {
    show_softkeys(disc_medium_labels);
    EXPECT_EQ(video_text(0, 23, 2, 8), " 3.5\"   ");
    EXPECT_EQ(video_text(0, 23, 42, 8), " 5.25\"  ");
    EXPECT_EQ(video_text(0, 24, 71, 8), "  util  ");
    EXPECT_EQ(video_text(0, 23, 11, 8), "        ");
}

TEST_F(ScreenLayer, TitlesAreCentred) {
    // The start column is (80 - length) / 2, rounded down: 42 characters start at 19, 30 at 25,
    // and 45 at 17. Column 18 keeps 0x07, so only the title's own cells are coloured.
    show_title(0x3B);  // 42 characters
    EXPECT_EQ(video_text(0, 0, 19, 42), " ** Initialize a disc in XR YUF format ** ");
    EXPECT_EQ(video_attribute(0, 0, 19), title_attribute);
    EXPECT_EQ(video_attribute(0, 0, 18), 0x07);
    run_mode.submenu_key = 0x3B;
    show_title(0x3D);
    EXPECT_EQ(video_text(0, 0, 25, 30), " ** Catalog an XR YUF disc ** ");
    run_mode.submenu_key = 0x3F;
    show_title(0x3C);
    EXPECT_EQ(video_text(0, 0, 17, 45), " ** DOS KOV directory to XR YUF disc copy ** ");
    int row = 0, column = 0;
    get_cursor(0, row, column);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 0);
}

TEST_F(ScreenLayer, MessageReplacesTheMessageArea) {
    // One line longer than the next message, so that a leftover "old four" would show up in row
    // 20.
    show_message("old one\nold two\nold three\nold four\n");
    show_message("first\nsecond\nthird\n");
    EXPECT_EQ(video_text(0, 17, 0, 6), "first ");
    EXPECT_EQ(video_text(0, 18, 0, 7), "second ");
    EXPECT_EQ(video_text(0, 19, 0, 6), "third ");
    EXPECT_EQ(video_text(0, 20, 0, 8), "        ");
    EXPECT_EQ(video_attribute(0, 18, 0), display.message_attribute);
    // Cleared rows get the main attribute; only rows with message text get the message attribute.
    EXPECT_EQ(video_attribute(0, 20, 0), display.main_attribute);
}

TEST_F(ScreenLayer, CommandLineMessagesAndLinesGoToTheStreams) {
    output.batch = true;
    console_set_screen(false);
    output_capture capture;
    // The percent signs must come out unchanged: the text is not used as a format string.
    show_message("100% done %s\n");
    show_line(0, 0x07, 5, 0, "listing");
    EXPECT_EQ(capture.err(), "100% done %s\n");
    EXPECT_EQ(capture.out(), "listing\n");
    // Quiet stops show_line's copy to standard output, while the line still reaches row 5 of the
    // video page.
    output.quiet = true;
    show_line(0, 0x07, 5, 0, "quiet");
    EXPECT_EQ(capture.out(), "listing\n");
    EXPECT_EQ(video_text(0, 5, 0, 5), "quiet");
    EXPECT_EQ(video_text(0, 17, 0, 4), "    ");
}

TEST_F(ScreenLayer, HideAndRestoreCursorInBothModes) {
    int row = 0, column = 0;
    set_cursor(0, 12, 34);
    hide_cursor(0);
    get_cursor(0, row, column);
    // Rows run from 0 to 24, so row 25 is just below the visible page.
    EXPECT_EQ(row, 25);
    restore_cursor(0);
    get_cursor(0, row, column);
    EXPECT_EQ(row, 12);
    EXPECT_EQ(column, 34);

    // In batch mode neither hiding nor placing moves the cursor, so it is still at 12, 34 from the
    // first half.
    output.batch = true;
    hide_cursor(0);
    place_cursor(0, 3, 3);
    get_cursor(0, row, column);
    EXPECT_EQ(row, 12);
    EXPECT_EQ(column, 34);
    restore_cursor(0);
    get_cursor(0, row, column);
    EXPECT_EQ(row, 12);
}

TEST_F(ScreenLayer, ConsoleTextInABlankedAreaHasMainAttribute) {
    clear_screen(0, display.main_attribute);
    set_cursor(0, 3, 0);
    console_write("text");
    EXPECT_EQ(video_attribute(0, 3, 0), display.main_attribute);
    EXPECT_EQ(video_text(0, 3, 0, 4), "text");
    clear_work_area(0x07);
    // The work area ends with row 11, and the input area ends with row 16, just above the first
    // message row.
    EXPECT_EQ(video_attribute(0, 11, 0), 0x07);
    EXPECT_EQ(video_attribute(0, 12, 0), display.main_attribute);
    clear_input_area(0x2E);
    EXPECT_EQ(video_attribute(0, 16, 0), 0x2E);
    EXPECT_EQ(video_attribute(0, 17, 0), display.main_attribute);
}

}  // namespace
}  // namespace kov
