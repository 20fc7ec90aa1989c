// How the renderer shows characters and attributes (no terminal needed).
#include <gtest/gtest.h>

#include <curses.h>

#include "platform/terminal.h"

namespace kov {
namespace {

// Pins down four conversions by plain values: code page bytes to Unicode and back, colour numbers,
// and a PC attribute byte split into a cell_style. The colour count given to style_of, here 256, 8
// or 0, decides whether brightness becomes a colour number or bold, and whether reverse and
// underline stand in for colours.
TEST(TerminalCharacters, CodePage437WithGlyphsForControlBytes) {
    EXPECT_EQ(cp437_to_unicode(0x00), 0x20);    // NUL shows as a blank
    EXPECT_EQ(cp437_to_unicode(0x01), 0x263A);  // smiley, never a raw control
    EXPECT_EQ(cp437_to_unicode(0x1B), 0x2190);
    EXPECT_EQ(cp437_to_unicode(0x7F), 0x2302);
    EXPECT_EQ(cp437_to_unicode('A'), 'A');
    EXPECT_EQ(cp437_to_unicode(0xC9), 0x2554);  // box corner, through iconv
    EXPECT_EQ(cp437_to_unicode(0x82), 0x00E9);
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
    // end.
    for (int b = 0; b < 256; ++b) {
        EXPECT_GE(cp437_to_unicode(static_cast<std::uint8_t>(b)), 0x20) << b;
        EXPECT_NE(cp437_to_unicode(static_cast<std::uint8_t>(b)), 0x7F) << b;
    }
}

TEST(TerminalCharacters, TypedCharactersBackToTheCodePage) {
    EXPECT_EQ(unicode_to_cp437(0x00E9), 0x82);
    EXPECT_EQ(unicode_to_cp437('x'), 'x');
    EXPECT_EQ(unicode_to_cp437(0x20AC), -1);  // no euro sign in the code page
}

// The two numberings swap bits 0 and 2: 6 is binary 110 and becomes 011, curses yellow.
TEST(TerminalStyle, PcColourOrderIsNotCursesOrder) {
    EXPECT_EQ(curses_colour(1), COLOR_BLUE);
    EXPECT_EQ(curses_colour(4), COLOR_RED);
    EXPECT_EQ(curses_colour(6), COLOR_YELLOW);
    EXPECT_EQ(curses_colour(3), COLOR_CYAN);
}

TEST(TerminalStyle, BrightForegroundUsesSixteenColoursOrBold) {
    const cell_style wide = style_of(0x1F, 256);
    EXPECT_EQ(wide.foreground, 15);
    // The high nibble, 1, stays in PC numbering here; curses_colour is a separate step.
    EXPECT_EQ(wide.background, 1);
    EXPECT_FALSE(wide.bold);
    const cell_style narrow = style_of(0x1F, 8);
    EXPECT_EQ(narrow.foreground, 7);
    EXPECT_TRUE(narrow.bold);
    // Bit 7 of 0x8E is taken as blink, so the background is 0 and not 8.
    EXPECT_TRUE(style_of(0x8E, 256).blink);
    EXPECT_EQ(style_of(0x8E, 256).background, 0);
}

TEST(TerminalStyle, WithoutColoursAttributesBecomeReverseBoldUnderline) {
    const cell_style label = style_of(0x70, 0);
    EXPECT_TRUE(label.reverse);
    EXPECT_FALSE(label.bold);
    const cell_style main = style_of(0x1F, 0);
    EXPECT_FALSE(main.reverse);
    EXPECT_TRUE(main.bold);
    EXPECT_TRUE(style_of(0x4F, 0).reverse);  // messages stand out
    EXPECT_TRUE(style_of(0x01, 0).underline);
    EXPECT_FALSE(style_of(0x07, 0).reverse);
}

}  // namespace
}  // namespace kov
