// The text helpers: ASCII upper case and the number readers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ui/text.h"

namespace kov {
namespace {

// '`' and '{' are the direct neighbours of 'a' and 'z', so they catch a range that is one too
// wide. The byte 0xE9 must pass unchanged whatever the locale.
TEST(Text, UpperCaseIsAsciiOnly) {
    std::string word = "checkIn-9\xe9";
    upcase(word);
    EXPECT_EQ(word, "CHECKIN-9\xe9");
    EXPECT_EQ(upper_case('z'), 'Z');
    EXPECT_EQ(upper_case('{'), '{');
    EXPECT_EQ(upper_case('`'), '`');
}

TEST(Text, NumberParsers) {
    struct decimal_case { const char* text; std::uint16_t value; };
    // One leading '/' or '-' is skipped, a second is not, and reading stops at the first
    // non-digit: "/12x" gives 12 and "//5" gives 0. A value over 65535 gives 0 instead of
    // wrapping.
    for (const auto& c : {decimal_case{"512", 512}, {"/12x", 12}, {"-7", 7}, {"x1", 0}, {"", 0},
                          {"65535", 65535}, {"65536", 0}, {"//5", 0}}) {
        EXPECT_EQ(parse_decimal(c.text), c.value) << c.text;
    }
    struct hex_case { const char* text; std::uint32_t value; const char* upcased; };
    for (const auto& c : {hex_case{"fffbcee2", 0xFFFBCEE2u, "FFFBCEE2"}, {"/1a", 0x1Au, "/1A"},
                          {"-0", 0, "-0"}, {"g1", 0, "G1"}, {"123456789", 0, "123456789"}}) {
        // A copy is needed because parse_hex32 upcases its argument in place, even when the result
        // is 0.
        std::string text = c.text;
        EXPECT_EQ(parse_hex32(text), c.value) << c.text;
        EXPECT_EQ(text, c.upcased);
    }
    struct first_case { const char* text; std::uint16_t value; };
    // The first run of digits counts wherever it stands, so "ab12cd34" gives 12.
    for (const auto& c : {first_case{"I3", 3}, {"ab12cd34", 12}, {"none", 0}, {"", 0}}) {
        EXPECT_EQ(first_number(c.text), c.value) << c.text;
    }
}

}  // namespace
}  // namespace kov
