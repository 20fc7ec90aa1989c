// Code page 437 text in the character set of a terminal's locale.
#include <gtest/gtest.h>

#include <string>

#include "platform/screen/console_charset.h"

namespace kov {
namespace {

struct charset_case {
    const char* codeset;
    std::string in;
    std::string out;
};

TEST(ConsoleCharset, NameBytesInEachCharacterSet) {
    // e-acute, sharp s, a shade block (no Latin-1 form), the smiley of 01h,
    // the arrow of ESC, the house of 7Fh, and NUL.
    const std::string name = "e\x82t\xe1\xb0\x01\x1b\x7f";
    const std::string nul(1, '\0');
    const charset_case cases[] = {
        {"UTF-8", name, "e\xc3\xa9t\xc3\x9f\xe2\x96\x91\xe2\x98\xba\xe2\x86\x90\xe2\x8c\x82"},
        {"ISO-8859-1", name, "e\xe9t\xdf????"},
        {"ANSI_X3.4-1968", name, "e?t?????"},
        {"UTF-8", nul + "x", " x"},
        {"ISO-8859-1", "\x14\x15\x9c", "\xb6\xa7\xa3"},  // pilcrow, section, pound
        // What the PC's console acts on stays a control; plain text is untouched.
        {"UTF-8", "A\tb\r\n\b\a~", "A\tb\r\n\b\a~"},
        {"ANSI_X3.4-1968", "VOLUME LABEL: KOV_C \n", "VOLUME LABEL: KOV_C \n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp437_to_charset(c.in, c.codeset), c.out) << c.codeset << " " << c.in;
    }
}

TEST(ConsoleCharset, UnknownCharacterSetShowsOnlyAscii) {
    EXPECT_EQ(cp437_to_charset("ok \x82\x01", "NO-SUCH-CHARSET"), "ok ??");
}

// Messages naming host paths and arguments: nothing in them may act on the
// terminal, and everything else stays the bytes it was.
TEST(ConsoleCharset, HostTextShowsItsControlBytes) {
    using namespace std::string_literals;
    const charset_case cases[] = {
        // A title set and a bell, a screen cleared and a carriage return: shown, not done.
        {"UTF-8", "Cannot open file a\x1b]0;owned\x07" "b."s, "Cannot open file a\xe2\x86\x90]0;owned\xe2\x80\xa2" "b."s},
        {"UTF-8", "x\x1b[2J\ry\x7f"s, "x\xe2\x86\x90[2J\xe2\x99\xaay\xe2\x8c\x82"s},
        {"UTF-8", "caf\xc3\xa9 \xe2\x82\xac\n\tok"s, "caf\xc3\xa9 \xe2\x82\xac\n\tok"s},  // UTF-8 names untouched
        {"UTF-8", "a\xc2\x9b" "31mb\xc2\xa0"s, "a?31mb\xc2\xa0"s},                     // C1 CSI in its UTF-8 form
        {"ISO-8859-1", "a\x9b" "31mb\xe9"s, "a?31mb\xe9"s},                            // the bare byte elsewhere
        {"ANSI_X3.4-1968", "a\x1b\bb\0"s, "a??b "s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host_text_to_charset(c.in, c.codeset), c.out) << c.codeset << " " << c.in;
    }
}

}  // namespace
}  // namespace kov
