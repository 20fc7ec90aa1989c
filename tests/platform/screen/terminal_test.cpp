// How the renderer shows characters and attributes (no terminal needed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <curses.h>

#include "platform/screen/terminal.h"
#include "platform/screen/cp437.h"

namespace kov {
namespace {

// Checks the renderer's pure functions, so no terminal has to be open. Characters go from code
// page 437 to Unicode and back, and a PC attribute byte becomes a cell_style that depends on how
// many colours the terminal has. The notice for a terminal that is too small is wrapped to the
// given size, and the choice to show no colour is read from the environment, which scoped_env
// changes and puts back.
TEST(TerminalCharacters, CodePage437WithGlyphsForControlBytes) {
    EXPECT_EQ(cp437_to_unicode(0x00), 0x20);    // NUL shows as a blank
    EXPECT_EQ(cp437_to_unicode(0x01), 0x263A);  // smiley, never a raw control
    EXPECT_EQ(cp437_to_unicode(0x1B), 0x2190);
    EXPECT_EQ(cp437_to_unicode(0x7F), 0x2302);
    EXPECT_EQ(cp437_to_unicode('A'), 'A');
    EXPECT_EQ(cp437_to_unicode(0xC9), 0x2554);  // box corner, through iconv
    EXPECT_EQ(cp437_to_unicode(0x82), 0x00E9);
    // Tries all 256 byte values: a control code reaching the terminal would act on it instead of
    // filling a cell, which would shift everything drawn after it.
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

// The PC has blue in bit 0 and red in bit 2, curses the other way round. Colours 1 and 4 therefore
// swap, as do 3 and 6, while the intensity bit is no part of this.
TEST(TerminalStyle, PcColourOrderIsNotCursesOrder) {
    EXPECT_EQ(curses_colour(1), COLOR_BLUE);
    EXPECT_EQ(curses_colour(4), COLOR_RED);
    EXPECT_EQ(curses_colour(6), COLOR_YELLOW);
    EXPECT_EQ(curses_colour(3), COLOR_CYAN);
}

TEST(TerminalStyle, BrightForegroundUsesSixteenColoursOrBold) {
    // 0x1F is background 1 with foreground 15. With 256 colours 15 is used directly; with 8 it
    // becomes colour 7 plus bold. Bit 7 is blink and not part of the background, so 0x8E has
    // background 0.
    const cell_style wide = style_of(0x1F, 256);
    EXPECT_EQ(wide.foreground, 15);
    EXPECT_EQ(wide.background, 1);
    EXPECT_FALSE(wide.bold);
    const cell_style narrow = style_of(0x1F, 8);
    EXPECT_EQ(narrow.foreground, 7);
    EXPECT_TRUE(narrow.bold);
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
    // 0x4F and 0x1F are both bright white on a colour, yet only the first is reversed: the blue
    // background of the main screen counts as the normal one.
    EXPECT_TRUE(style_of(0x4F, 0).reverse);  // messages stand out
    EXPECT_TRUE(style_of(0x01, 0).underline);
    EXPECT_FALSE(style_of(0x07, 0).reverse);
}

// Each attribute of the screen, without colours: (bold, reverse, underline).
TEST(TerminalStyle, WithoutColoursEachAttributeHasItsMonochromeLook) {
    const struct {
        const char* role;
        std::uint8_t attribute;
        bool bold, reverse, underline;
    } table[] = {
        {"after mode 3", 0x07, false, false, false},
        {"monochrome screen, frame, help page", 0x0F, true, false, false},
        {"monochrome message", 0x01, false, false, true},
        {"softkey label", 0x70, false, true, false},
        {"pause line", 0x72, false, true, true},
        {"title", 0x5F, true, true, false},
        {"prompt", 0x3F, true, true, false},
        {"typed input", 0x2E, true, true, true},
        {"colour screen", 0x1F, true, false, false},
        {"colour frame digits", 0x14, false, false, true},
        {"colour message", 0x4F, true, true, false},
    };
    for (const auto& c : table) {
        const cell_style s = style_of(c.attribute, 0);
        EXPECT_EQ(s.bold, c.bold) << c.role;
        EXPECT_EQ(s.reverse, c.reverse) << c.role;
        EXPECT_EQ(s.underline, c.underline) << c.role;
        // Without colours the style keeps the neutral pair 7 on 0 whatever the attribute says; the
        // flags alone carry the difference.
        EXPECT_EQ(s.foreground, 7) << c.role;
        EXPECT_EQ(s.background, 0) << c.role;
    }
    EXPECT_TRUE(style_of(0x81, 0).blink);
    EXPECT_TRUE(style_of(0x81, 0).underline);
}

// The parts of a monochrome screen that colours set apart stay apart.
TEST(TerminalStyle, MonochromeScreenPartsLookDifferent) {
    // Packs the three flags into one number so that looks can be compared at once. The parts below
    // give 1, 4, 2, 3, 7 and 6, so a new part has only 0 and 5 left.
    const auto look = [](std::uint8_t a) {
        const cell_style s = style_of(a, 0);
        return (s.bold ? 1 : 0) | (s.reverse ? 2 : 0) | (s.underline ? 4 : 0);
    };
    const std::vector<std::uint8_t> parts = {0x0F, 0x01, 0x70, 0x3F, 0x2E, 0x72};  // screen, message, label, prompt, input, pause
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Starting at i + 1 compares each pair once and never a part with itself.
        for (std::size_t j = i + 1; j < parts.size(); ++j) {
            EXPECT_NE(look(parts[i]), look(parts[j])) << int(parts[i]) << " " << int(parts[j]);
        }
    }
}

// Puts the wrapped lines back together with single blanks, so a phrase is found even where the
// wrapping has split it between two words.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) { text += (text.empty() ? "" : " ") + line; }
    return text;
}

TEST(TerminalNotice, FullWordingWhereThereIsRoom) {
    // One row short of 80x25, so the notice is due while there is still room for the long wording.
    const auto notice = too_small_notice(80, 24);
    ASSERT_GE(notice.size(), 2u);
    EXPECT_EQ(notice[0], "Please make this terminal at least 80x25.");
    EXPECT_NE(joined(notice).find("F8 leaves the program"), std::string::npos);
    EXPECT_NE(joined(notice).find("other keys are ignored"), std::string::npos);
}

TEST(TerminalNotice, WrapsToAnySize) {
    // The wording gets shorter as the room shrinks. The full first sentence is 41 characters long
    // and so just fits a line at 41 columns; at 20 columns the 25 characters of "Make it 80x25. F8
    // leaves." have to wrap. With no rows at all the notice must be empty.
    const struct {
        int columns, rows;
        const char* holds;  // nullptr: only the size limits are checked
    } sizes[] = {{80, 24, "F8 leaves the program (inside an operation"}, {79, 80, "Please make this terminal at least 80x25."},
                 {41, 5, "Please make this terminal at least 80x25."}, {30, 4, "F8 leaves the program."},
                 {20, 3, "Make it 80x25. F8 leaves."}, {12, 3, "F8 leaves."}, {5, 2, nullptr}, {1, 1, nullptr},
                 {0, 0, nullptr}};
    for (const auto& size : sizes) {
        const auto notice = too_small_notice(size.columns, size.rows);
        EXPECT_LE(notice.size(), static_cast<std::size_t>(size.rows)) << size.columns << "x" << size.rows;
        for (const auto& line : notice) {
            EXPECT_FALSE(line.empty());
            EXPECT_LE(line.size(), static_cast<std::size_t>(std::max(size.columns, 1))) << line;
            EXPECT_NE(line.front(), ' ') << line;
            EXPECT_NE(line.back(), ' ') << line;
        }
        if (size.holds != nullptr) {
            EXPECT_NE(joined(notice).find(size.holds), std::string::npos)
                << size.columns << "x" << size.rows << ": " << joined(notice);
        }
    }
    // A word wider than the terminal is broken, not lost.
    EXPECT_EQ(too_small_notice(3, 9), (std::vector<std::string>{"Mak", "e", "it", "80x", "25.", "F8", "lea", "ves", "."}));
}

// Sets an environment variable for one test, or removes it (nullptr).
class scoped_env {
public:
    scoped_env(const char* name, const char* value) : name_(name) {
        // The old value is copied because the pointer from getenv may not outlive the change that
        // follows.
        if (const char* old = std::getenv(name)) { old_ = old; }
        set(value);
    }
    // Runs when a test leaves early as well, so a failed assertion does not pass a changed
    // environment on to the next test.
    ~scoped_env() { set(old_ ? old_->c_str() : nullptr); }
    scoped_env(const scoped_env&) = delete;
    scoped_env& operator=(const scoped_env&) = delete;
    void set(const char* value) {
        if (value == nullptr) {
            ::unsetenv(name_);
        } else {
            ::setenv(name_, value, 1);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers here pass string
    // literals.
    const char* name_;
    // Empty means the variable was not set, which differs from being set to "": the destructor
    // then removes it.
    std::optional<std::string> old_;
};

TEST(TerminalColours, NoColourFromNoColorOrTheTerminalType) {
    scoped_env term("TERM", nullptr);
    scoped_env no_color("NO_COLOR", nullptr);
    // NO_COLOR counts only when it is not empty. An unknown or absent terminal type does not count
    // as one without colours; a type has to be known to lack them, as vt100 and vt220 are.
    const struct {
        const char* term;
        const char* no_color;
        bool none;
    } table[] = {{"xterm-256color", nullptr, false}, {"linux", nullptr, false}, {"vt220", nullptr, true},
                 {"vt100", nullptr, true},           {"xterm-256color", "1", true}, {"xterm-256color", "", false},
                 {"nosuchterm", nullptr, false},     {nullptr, nullptr, false}};
    for (const auto& c : table) {
        // Both variables are set anew in each round, nullptr included, so nothing carries over
        // from the row before.
        term.set(c.term);
        no_color.set(c.no_color);
        EXPECT_EQ(terminal_shows_no_colour(), c.none)
            << (c.term ? c.term : "no TERM") << " NO_COLOR=" << (c.no_color ? c.no_color : "unset");
    }
}

}  // namespace
}  // namespace kov
