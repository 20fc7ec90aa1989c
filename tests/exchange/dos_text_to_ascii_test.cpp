// DOS text into KOV ASCII records: the records byte for byte, over-long
// lines, the last line without a line end, and the same result whatever the
// block boundaries.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "exchange/dos_text_to_ascii.h"
#include "platform/screen/console.h"
#include "ui/process_state.h"
#include "support/test_machine.h"
#include "ui/output_record.h"

namespace kov {
namespace {

using bytes = std::vector<std::uint8_t>;
using testing::read_bytes;
using testing::test_machine;
using testing::write_bytes;

bytes of(const std::string& text) { return {text.begin(), text.end()}; }

// The records, then the end word FF FF and the FF fill to a whole sector.
bytes sector_image(bytes records) {
    records.push_back(0xFF);
    records.push_back(0xFF);
    records.resize((records.size() + 255) / 256 * 256, 0xFF);
    return records;
}

// One record of a line of n copies of c.
bytes record_of(std::size_t n, char c) {
    bytes r(2 + n, static_cast<std::uint8_t>(c));
    r[0] = static_cast<std::uint8_t>(n >> 8);
    r[1] = static_cast<std::uint8_t>(n & 0xFF);
    if (n % 2 != 0) { r.push_back(' '); }
    return r;
}

// One record of the line text.
bytes record_text(const std::string& text) {
    bytes r(2 + text.size() + text.size() % 2, ' ');
    r[0] = static_cast<std::uint8_t>(text.size() >> 8);
    r[1] = static_cast<std::uint8_t>(text.size() & 0xFF);
    std::copy(text.begin(), text.end(), r.begin() + 2);
    return r;
}

bytes concat(std::initializer_list<bytes> parts) {
    bytes all;
    for (const bytes& p : parts) { all.insert(all.end(), p.begin(), p.end()); }
    return all;
}

// The conversion rules one byte at a time, as a user would read them: the
// reference the block converter must agree with.
bytes reference_conversion(const bytes& text) {
    bytes out;
    bytes line;
    bool after_cr = false;  // a CR or Ctrl-Z ended the last line: a line feed now is dropped
    bool skipping = false;
    const auto put = [&]() {
        out.push_back(static_cast<std::uint8_t>(line.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(line.size()));
        out.insert(out.end(), line.begin(), line.end());
        if (line.size() % 2 != 0) { out.push_back(' '); }
        line.clear();
    };
    for (const std::uint8_t c : text) {
        const bool end = c == 0x0D || c == 0x0A || c == 0x1A;
        if (skipping && !end) { continue; }
        skipping = false;
        if (c == 0x0A && after_cr) {
            after_cr = false;
        } else if (end) {
            put();
            after_cr = c != 0x0A;
        } else {
            line.push_back(c);
            after_cr = false;
            if (line.size() == 1020) { skipping = true; }
        }
    }
    if (!line.empty()) { put(); }
    out.push_back(0xFF);
    out.push_back(0xFF);
    out.resize((out.size() + 255) / 256 * 256, 0xFF);
    return out;
}

// Converts in memory, cutting the input into blocks of block_size bytes.
bytes convert_in_blocks(const bytes& text, std::size_t block_size, std::string* messages = nullptr) {
    output_capture capture;
    text_to_ascii_state state;
    ascii_buffer out;
    for (std::size_t at = 0; at < text.size(); at += block_size) {
        const std::size_t n = std::min(block_size, text.size() - at);
        text_to_ascii_block(state, std::span(text).subspan(at, n), out);
    }
    text_to_ascii_finish(state, out);
    if (messages != nullptr) { *messages = capture.err(); }
    return {out.begin(), out.end()};
}

class FileTypeTextConversion : public ::testing::Test {
protected:
    void SetUp() override { output.batch = true; }  // messages to standard error
    test_machine machine_;
};

TEST_F(FileTypeTextConversion, RecordsByteForByte) {
    struct row {
        const char* what;
        bytes text;
        bytes image;
    };
    const bytes long_254 = record_of(252, 'x');  // 254 bytes of records + end word = 256
    const std::vector<row> rows = {
        {"CR LF lines and a Ctrl-Z", {0x41, 0x42, 0x0D, 0x0A, 0x0D, 0x0A, 0x43, 0x0D, 0x0A, 0x1A},
         sector_image({0x00, 0x02, 0x41, 0x42, 0x00, 0x00, 0x00, 0x01, 0x43, 0x20, 0x00, 0x00})},
        {"line feeds only keep their blank line", {0x41, 0x0A, 0x0A, 0x42, 0x0A},
         sector_image({0x00, 0x01, 0x41, 0x20, 0x00, 0x00, 0x00, 0x01, 0x42, 0x20})},
        {"three line feeds end a line and two empty ones", {0x41, 0x0A, 0x0A, 0x0A},
         sector_image({0x00, 0x01, 0x41, 0x20, 0x00, 0x00, 0x00, 0x00})},
        {"a text of line feeds alone is empty lines", {0x0A, 0x0A},
         sector_image({0x00, 0x00, 0x00, 0x00})},
        {"CR LF then LF: one blank line", {0x41, 0x0D, 0x0A, 0x0A, 0x42, 0x0D, 0x0A},
         sector_image({0x00, 0x01, 0x41, 0x20, 0x00, 0x00, 0x00, 0x01, 0x42, 0x20})},
        {"LF then CR LF: one blank line", {0x41, 0x0A, 0x0D, 0x0A, 0x42, 0x0A},
         sector_image({0x00, 0x01, 0x41, 0x20, 0x00, 0x00, 0x00, 0x01, 0x42, 0x20})},
        {"the line feed after a Ctrl-Z is dropped", {0x41, 0x1A, 0x0A, 0x42, 0x0D},
         sector_image({0x00, 0x01, 0x41, 0x20, 0x00, 0x01, 0x42, 0x20})},
        {"LF CR: the CR ends an empty line", {0x41, 0x0A, 0x0D, 0x42, 0x0A},
         sector_image({0x00, 0x01, 0x41, 0x20, 0x00, 0x00, 0x00, 0x01, 0x42, 0x20})},
        {"carriage returns in a row give empty lines", {0x0D, 0x0D, 0x41, 0x0D},
         sector_image({0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x41, 0x20})},
        {"every other byte is a character", {0x00, 0x09, 0xFF, 0x0D},
         sector_image({0x00, 0x03, 0x00, 0x09, 0xFF, 0x20})},
        {"the last line without a line end is kept", of("AB\r\nlast"),
         sector_image({0x00, 0x02, 0x41, 0x42, 0x00, 0x04, 'l', 'a', 's', 't'})},
        {"an empty text is the end word and fill", {}, sector_image({})},
        {"254 bytes of records and the end word need no fill", concat({of(std::string(252, 'x')), of("\r\n")}),
         concat({long_254, {0xFF, 0xFF}})},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string messages;
        EXPECT_EQ(convert_in_blocks(r.text, 4096, &messages), r.image);
        EXPECT_EQ(messages, "");
    }
}

TEST_F(FileTypeTextConversion, OverLongLinesAreCutWithOneMessageEach) {
    struct row {
        const char* what;
        bytes text;
        bytes records;
        std::string messages;
    };
    const std::string cut = "Line too long truncating it.\n";
    const std::vector<row> rows = {
        // Stored whole, yet the message comes: the line reached the limit.
        {"1020 characters", concat({of(std::string(1020, 'a')), of("\r\n")}), record_of(1020, 'a'), cut},
        {"1500 characters, then a normal line", concat({of(std::string(1500, 'b')), of("\r\nok\r\n")}),
         concat({record_of(1020, 'b'), {0x00, 0x02, 'o', 'k'}}), cut},
        {"two long lines", concat({of(std::string(1021, 'c')), of("\r"), of(std::string(2000, 'd')), of("\n")}),
         concat({record_of(1020, 'c'), record_of(1020, 'd')}), cut + cut},
        {"a long last line without a line end", of(std::string(1200, 'e')), record_of(1020, 'e'), cut},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string messages;
        EXPECT_EQ(convert_in_blocks(r.text, 4096, &messages), sector_image(r.records));
        EXPECT_EQ(messages, r.messages);
    }
}

TEST_F(FileTypeTextConversion, LineEndPairSplitOverABlockEdge) {
    // The second byte of the pair opens the next block; the records are
    // those of the unsplit text.
    struct row {
        const char* what;
        bytes first;   // the first block
        bytes second;  // the next block
        bytes records;
    };
    const bytes a_b = {0x00, 0x01, 'a', 0x20, 0x00, 0x01, 'b', 0x20};
    const bytes a_empty_b = {0x00, 0x01, 'a', 0x20, 0x00, 0x00, 0x00, 0x01, 'b', 0x20};
    const std::vector<row> rows = {
        {"LF | LF ends an empty line", of("a\n"), of("\nb\n"), a_empty_b},
        {"CR | LF is one line end", of("a\r"), of("\nb\r\n"), a_b},
        {"Ctrl-Z | LF is one line end", of("a\x1a"), of("\nb\r"), a_b},
        {"CR LF | LF: the second LF ends an empty line", of("a\r\n"), of("\nb\n"), a_empty_b},
        {"CR | CR LF: the second CR ends an empty line", of("a\r"), of("\r\nb\n"), a_empty_b},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        text_to_ascii_state state;
        ascii_buffer out;
        text_to_ascii_block(state, r.first, out);
        text_to_ascii_block(state, r.second, out);
        text_to_ascii_finish(state, out);
        EXPECT_EQ(bytes(out.begin(), out.end()), sector_image(r.records));
    }
}

TEST_F(FileTypeTextConversion, LineEndPairSplitOverAReadBlockOfTheFile) {
    // Lines of eight bytes fill the first read block exactly, its last byte
    // the first of the pair; "tail" follows the pair in the next block.
    struct row {
        const char* what;
        std::string line;  // eight bytes
        std::string pair;  // its last byte ends the line; the rest opens the next block
        bool empty_line;   // the pair ends an empty line too
    };
    const std::vector<row> rows = {
        {"LF | LF", "abcdefg\n", "\n", true},
        {"CR | LF", "abcdefg\r", "\n", false},
        {"CR LF | LF", "abcdef\r\n", "\n", true},
    };
    static_assert(text_to_ascii_read_size % 8 == 0);
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string text;
        while (text.size() < text_to_ascii_read_size) { text += r.line; }
        text += r.pair + "tail\r\n";
        const bytes line = record_text(r.line.substr(0, r.line.find_first_of("\r\n")));
        bytes records;
        for (std::size_t i = 0; i < text_to_ascii_read_size / 8; ++i) {
            records.insert(records.end(), line.begin(), line.end());
        }
        const bytes rest = r.empty_line ? concat({record_text(""), record_text("tail")}) : record_text("tail");
        records.insert(records.end(), rest.begin(), rest.end());

        write_bytes(machine_.path("in.txt"), of(text));
        dos_file in(dos_open("in.txt", open_mode::read));
        dos_file out(dos_create("out"));
        ASSERT_TRUE(in && out);
        const std::int64_t sectors = dos_text_to_ascii(in.get(), out.get());
        out.close();
        const bytes expected = sector_image(records);
        EXPECT_EQ(read_bytes(machine_.path("out")), expected);
        EXPECT_EQ(sectors, static_cast<std::int64_t>(expected.size() / 256));
    }
}

TEST_F(FileTypeTextConversion, BlockBoundariesDoNotChangeTheResult) {
    // Texts rich in line ends, Ctrl-Z, CR LF pairs and over-long lines, cut
    // into blocks of many sizes.
    std::mt19937 random(7);
    const std::string alphabet = "ab \t\r\n\x1a";
    for (int round = 0; round < 40; ++round) {
        bytes text(static_cast<std::size_t>(random() % 5000));
        for (std::uint8_t& c : text) {
            const auto pick = random() % 100;
            c = static_cast<std::uint8_t>(pick < 90 ? 'a' + pick % 26 : alphabet[pick % alphabet.size()]);
        }
        if (round % 5 == 0) { text.insert(text.begin() + static_cast<long>(text.size() / 2), 1500, 'L'); }
        const bytes expected = reference_conversion(text);
        for (const std::size_t block : {1u, 2u, 3u, 7u, 63u, 64u, 65u, 255u, 1020u, 1021u, 4096u, 100000u}) {
            ASSERT_EQ(convert_in_blocks(text, block), expected) << "round " << round << ", block " << block;
        }
    }
}

TEST_F(FileTypeTextConversion, FileToFileReturnsItsSectors) {
    // More than one read block, with a CR LF split across the boundary.
    std::string text;
    while (text.size() < 600 * 1024) { text += "The quick brown fox " + std::to_string(text.size()) + "\r\n"; }
    text += "tail";
    write_bytes(machine_.path("in.txt"), of(text));
    dos_file in(dos_open("in.txt", open_mode::read));
    dos_file out(dos_create("out"));
    ASSERT_TRUE(in && out);
    dos_seek(in.get(), 100, 0);  // the conversion starts from the beginning anyway
    const std::int64_t sectors = dos_text_to_ascii(in.get(), out.get());
    out.close();
    const bytes result = read_bytes(machine_.path("out"));
    EXPECT_EQ(result, reference_conversion(of(text)));
    EXPECT_EQ(sectors, static_cast<std::int64_t>(result.size() / 256));
    EXPECT_EQ(result.size() % 256, 0u);
}

}  // namespace
}  // namespace kov
