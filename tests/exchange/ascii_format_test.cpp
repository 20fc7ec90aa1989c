// The KOV ASCII record format shared by the reader and the writer.
#include "exchange/ascii_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kov {
namespace {

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST(AsciiFormat, RecordsCarryLengthWordCharactersAndPadSpace) {
    std::vector<std::uint8_t> out;
    // The length word leaves out the pad, so a reader has to skip one more byte after an odd
    // length: "ABC" takes 2 + 3 + 1 = 6 bytes, while "XY" needs no pad and an empty record is its
    // length word alone.
    ascii_append_record(out, bytes_of("ABC"));
    ascii_append_record(out, bytes_of(""));
    ascii_append_record(out, bytes_of("Z"));
    ascii_append_record(out, bytes_of("XY"));
    ascii_append_end(out);
    const std::vector<std::uint8_t> expected{0x00, 0x03, 'A', 'B', 'C', 0x20, 0x00, 0x00, 0x00, 0x01, 'Z', 0x20,
                                             0x00, 0x02, 'X', 'Y', 0xFF, 0xFF};
    EXPECT_EQ(out, expected);
    EXPECT_EQ(ascii_record_size(3), 6u);
    EXPECT_EQ(ascii_record_size(0), 2u);
    EXPECT_EQ(ascii_record_size(1020), 1022u);
}

TEST(AsciiFormat, FillReachesTheNextWholeSectorOnly) {
    struct fill_case { std::uint64_t total; std::size_t fill; std::uint32_t sectors; };
    // A total already on a sector boundary, 0 included, gets no fill; 257 needs 255 more bytes to
    // complete its second sector.
    for (const fill_case c : {fill_case{0, 0, 0}, {2, 254, 1}, {255, 1, 1}, {256, 0, 1}, {257, 255, 2}, {1024, 0, 4}}) {
        EXPECT_EQ(ascii_fill_size(c.total), c.fill) << c.total;
        EXPECT_EQ(ascii_sector_count(c.total), c.sectors) << c.total;
        std::vector<std::uint8_t> out;
        // The fill follows from the total passed in, not from the size of out, which is empty
        // here.
        ascii_append_fill(out, c.total);
        EXPECT_EQ(out, std::vector<std::uint8_t>(c.fill, 0xFF)) << c.total;
    }
}

TEST(AsciiFormat, LengthWordsWithTheTopBitSetEndTheData) {
    struct word_case { std::uint8_t high; std::uint8_t low; int length; };
    // The word is a signed 16-bit value, high byte first, so 32767 is the longest length and FF
    // fill bytes also read as an end word.
    for (const word_case c : {word_case{0x00, 0x00, 0}, {0x00, 0x05, 5}, {0x7F, 0xFF, 32767}, {0x80, 0x00, -32768},
                              {0xFF, 0xFF, -1}}) {
        const std::array<std::uint8_t, 2> word{c.high, c.low};
        EXPECT_EQ(ascii_read_length(word), c.length);
        EXPECT_EQ(ascii_is_end_word(static_cast<std::uint16_t>(c.high << 8 | c.low)), c.length < 0);
    }
    std::array<std::uint8_t, 2> word{};
    ascii_put_length(word, 1020);
    EXPECT_EQ(word, (std::array<std::uint8_t, 2>{0x03, 0xFC}));
}

}  // namespace
}  // namespace kov
