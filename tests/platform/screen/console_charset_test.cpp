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

}  // namespace
}  // namespace kov
