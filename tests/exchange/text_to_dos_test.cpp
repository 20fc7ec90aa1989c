// KOV ASCII and KOV TEXT to DOS text, and the plain copy, byte for byte.
#include "exchange/text_to_dos.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/screen/console.h"
#include "platform/dos/dos.h"
#include "ui/process_state.h"
#include "support/test_machine.h"
#include "ui/output_record.h"

namespace kov {
namespace {

using testing::read_bytes;
using testing::test_machine;
using testing::write_bytes;

using bytes = std::vector<std::uint8_t>;

bytes text_bytes(const std::string& text) { return {text.begin(), text.end()}; }
// Results are compared as strings, so a failed check prints readable text instead of a list of
// numbers.
std::string as_text(const bytes& b) { return {b.begin(), b.end()}; }

bytes concat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) { out.insert(out.end(), p.begin(), p.end()); }
    return out;
}
// The parentheses matter: in braces the two values would be taken as a list of elements, not as a
// count and a fill byte.
bytes filled(std::size_t count, std::uint8_t value) { return bytes(count, value); }

// Selects the function that run_transfer calls; entry_length has a meaning for ascii only.
enum class transfer { ascii, text, copy };

// Runs one transfer from a file holding `source` into a fresh file; returns
// the destination's bytes and the transfer's result in `result`.
bytes run_transfer(const test_machine& m, transfer kind, const bytes& source, std::uint32_t entry_length,
                   int& result) {
    write_bytes(m.path("SRC"), source);
    // Removes the result of the previous case, so a transfer that writes nothing can't be compared
    // with old bytes.
    std::filesystem::remove(m.path("DST"));
    dos_file in(dos_open("SRC", open_mode::read));
    dos_file out(dos_create("DST"));
    EXPECT_TRUE(in && out);
    // A transfer reads the source from its beginning, wherever it stands.
    dos_seek(in.get(), static_cast<long>(source.size() / 2), 0);
    switch (kind) {
        case transfer::ascii:
            result = ascii_to_dos_text(in.get(), out.get(), static_cast<std::uint32_t>(source.size()), entry_length);
            break;
        case transfer::text: result = text_to_dos_text(in.get(), out.get()); break;
        case transfer::copy: result = copy_file(in.get(), out.get()); break;
    }
    // The destination is closed before it is read back, so that the comparison sees the finished
    // file.
    out.close();
    return read_bytes(m.path("DST"));
}

bytes convert(const test_machine& m, transfer kind, const bytes& source, std::uint32_t entry_length = 0) {
    // The transfers in these tests return 0 or -1, so a start value of -2 can't be mistaken for
    // either. A wrong result is recorded without stopping, and the output is still returned for
    // the caller's own check.
    int result = -2;
    bytes out = run_transfer(m, kind, source, entry_length, result);
    EXPECT_EQ(result, 0);
    return out;
}

// ---- KOV ASCII ------------------------------------------------------------

struct ascii_case {
    const char* what;
    bytes data;
    // Counted in sectors of 256 bytes. Conversion stops at this limit even when the source goes
    // on.
    std::uint32_t entry_length;
    std::string expected;
};

// A record is a two-byte length, high byte first, then the characters and one pad byte if the
// length is odd. In the first row 00 03 gives "ABC" and skips the 20h, 00 00 gives an empty line,
// 00 01 gives "Z", and FF FF ends the data.
TEST(AsciiConversion, RecordsBecomeLinesByteForByte) {
    const bytes example{0x00, 0x03, 'A', 'B', 'C', 0x20, 0x00, 0x00, 0x00, 0x01, 'Z', 0x20, 0xFF, 0xFF};
    const bytes a252 = concat({{0x00, 252}, filled(252, 'a')});  // 254 bytes: the next word ends sector 0
    // Placed after a252, its length word fills bytes 254 and 255 and its characters start in
    // sector 1. With an entry length of 1 none of them can be reached and no line appears; with 2
    // the line is complete.
    const bytes hello = {0x00, 0x05, 'H', 'E', 'L', 'L', 'O', 0x20, 0xFF, 0xFF};
    // Leaves four bytes of the sector: the length word 00 64 and two of the 100 characters it
    // announces, hence the line "wx".
    const bytes a250 = concat({{0x00, 250}, filled(250, 'a')});  // 252 bytes
    // 1001h is 4097, an odd length, so the 7Eh is a pad and must be dropped although it isn't a
    // blank. With the end word this makes 2 + 4097 + 1 + 2 = 4102 bytes, which reach into a 17th
    // sector.
    const bytes long_odd = concat({{0x10, 0x01}, filled(4097, 'q'), {0x7E}});  // 4097 characters and a pad
    const std::vector<ascii_case> cases = {
        {"example with pad bytes and an empty line", concat({example, filled(242, 0xFF)}), 1, "ABC\r\n\r\nZ\r\n"},
        {"only FF bytes", filled(512, 0xFF), 2, ""},
        {"8000h ends the data like FFFFh", {0x00, 0x01, 'A', 0x20, 0x80, 0x00, 0x00, 0x01, 'B', 0x20}, 1, "A\r\n"},
        {"entry length limits the data", concat({a252, hello, filled(246, 0xFF)}), 1, std::string(252, 'a') + "\r\n"},
        {"the same data with two sectors", concat({a252, hello, filled(246, 0xFF)}), 2,
         std::string(252, 'a') + "\r\nHELLO\r\n"},
        {"a record cut at the entry limit keeps what lies before it",
         concat({a250, {0x00, 0x64}, text_bytes("wxyz"), text_bytes("beyond the limit")}), 1,
         std::string(250, 'a') + "\r\nwx\r\n"},
        {"a record cut by the end of the file, odd length", {0x00, 0x02, 'A', 'B', 0x00, 0x0A, 'C', 'D', 'E'}, 1,
         "AB\r\n"},
        {"a cut length of 1 is an empty line", {0x00, 0x02, 'A', 'B', 0x00, 0x09, 'C'}, 1, "AB\r\n\r\n"},
        {"records longer than a piece, pad dropped", concat({long_odd, {0xFF, 0xFF}}), 17,
         std::string(4097, 'q') + "\r\n"},
        {"an entry length of 0 converts nothing", {0x00, 0x01, 'X', 0x20}, 0, ""},
    };
    test_machine m;
    for (const ascii_case& c : cases) {
        EXPECT_EQ(as_text(convert(m, transfer::ascii, c.data, c.entry_length)), c.expected) << c.what;
    }
}

// The conversion as the format describes it, one record at a time and
// without any buffering: the oracle for a file that crosses many blocks.
std::string ascii_reference(const bytes& data) {
    std::string out;
    std::size_t at = 0;
    while (at + 2 <= data.size()) {
        // Read as a signed 16-bit number, so every word from 8000h up is negative and ends the
        // data: FFFFh is -1, 8000h is -32768.
        const int length = static_cast<std::int16_t>(data[at] << 8 | data[at + 1]);
        if (length < 0) { break; }
        at += 2;
        // Takes length bytes without checking for the end of the data, so the input must consist
        // of complete records, as those built in the next test do.
        out.append(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at) + length);
        out += "\r\n";
        // Steps over the pad byte too: a length of 3 moves on by 4, a length of 4 by 4.
        at += static_cast<std::size_t>(length + length % 2);
    }
    return out;
}

TEST(AsciiConversion, ManyRecordsAcrossBlocksMatchTheRecordByRecordReading) {
    std::mt19937 random(7);
    bytes data;
    while (data.size() < 300000) {
        // About one record in five may have up to 8999 characters and the others stay under 120,
        // so block edges fall inside long records as well as between short ones. No length comes
        // near 8000h, which would end the data early.
        const std::size_t length = random() % 5 == 0 ? random() % 9000 : random() % 120;
        data.push_back(static_cast<std::uint8_t>(length >> 8));
        data.push_back(static_cast<std::uint8_t>(length));
        // Characters and pad take any value. An FF FF among them must not end the conversion,
        // because only a length word can do that.
        for (std::size_t i = 0; i < length + length % 2; ++i) { data.push_back(static_cast<std::uint8_t>(random())); }
    }
    data.push_back(0xFF);
    data.push_back(0xFF);
    // Fills up to a whole sector, so that size / 256 is the exact entry length: 258 bytes would
    // become 512.
    data.resize((data.size() + 255) / 256 * 256, 0xFF);
    test_machine m;
    const bytes out = convert(m, transfer::ascii, data, static_cast<std::uint32_t>(data.size() / 256));
    EXPECT_EQ(as_text(out), ascii_reference(data));
}

TEST(AsciiConversion, AWriteFailureIsReportedAndFails) {
    test_machine m;
    output.batch = true;
    write_bytes(m.path("SRC"), {0x00, 0x01, 'A', 0x20, 0xFF, 0xFF});
    write_bytes(m.path("RO"), {});
    dos_file in(dos_open("SRC", open_mode::read));
    dos_file out(dos_open("RO", open_mode::read));  // cannot be written
    output_capture capture;
    EXPECT_EQ(ascii_to_dos_text(in.get(), out.get(), 6, 1), -1);
    EXPECT_EQ(capture.err(), "An error has occurred while converting KOV ASCII to DOS text.\n");
}

// ---- KOV TEXT -------------------------------------------------------------

bytes text_file(const bytes& after_header) { return concat({filled(1024, 0x5A), after_header}); }

TEST(TextConversion, LinesBlankRunsAndNothingBytes) {
    struct text_case { const char* what; bytes data; std::string expected; };
    const std::vector<text_case> cases = {
        {"example", text_file({0x10, 0x24, 'i', 'f', 0x0D, 0x00, 0x00}), "    if\r\n"},
        {"DLE with n of 32 or less", text_file({0x10, 0x20, 'A', 0x10, 0x05, 'B', 0x10, 0x00, 0x0D}), "AB\r\n"},
        {"largest blank run", text_file({0x10, 0xFF, 0x0D}), std::string(223, ' ') + "\r\n"},
        {"CR LF pairs keep their line feed", text_file({'A', 0x0D, 0x0A, 'B', 0x0D}), "A\r\n\nB\r\n"},
        {"header only", filled(1024, 0x0D), ""},
        {"a last line without CR", text_file({'e', 'n', 'd'}), "end"},
        {"DLE as the very last byte", text_file({'a', 0x10}), "a"},
    };
    test_machine m;
    for (const text_case& c : cases) { EXPECT_EQ(as_text(convert(m, transfer::text, c.data)), c.expected) << c.what; }
}

// A file that is not in its type's form cannot be converted: nothing is
// made up in place of its data, and the message says what to use instead.
TEST(TextConversion, FilesNotInTheirFormFailWithTheirReason) {
    struct failing { const char* what; transfer kind; bytes data; std::uint32_t entry_length; const char* reason; };
    const bytes dos_text = text_bytes("Hello, world\r\nsecond line\r\n");
    const std::vector<failing> cases = {
        {"TEXT shorter than its header", transfer::text, filled(700, 'x'), 0, "shorter than its 1024-byte header"},
        {"TEXT of nothing", transfer::text, {}, 0, "shorter than its 1024-byte header"},
        {"DOS text taken as ASCII records", transfer::ascii, dos_text, 1, "not in the record format"},
        {"a first record past the entry's sectors", transfer::ascii, concat({{0x01, 0x10}, filled(300, 'a')}), 1,
         "not in the record format"},
    };
    test_machine m;
    output.batch = true;
    for (const failing& c : cases) {
        SCOPED_TRACE(c.what);
        output_capture capture;
        int result = 0;
        const bytes out = run_transfer(m, c.kind, c.data, c.entry_length, result);
        const std::string err = capture.err();
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(out.empty());
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_NE(err.find("exported unchanged (/N)"), std::string::npos) << err;
    }
    // A header and nothing after it is an empty text, not a fault.
    EXPECT_EQ(as_text(convert(m, transfer::text, filled(1024, 0x5A))), "");
}

TEST(TextConversion, BlankRunSplitAcrossReadBlocks) {
    // Make DLE the last byte of every possible block size up to 64 KiB and
    // more: the count byte follows in the next block.
    for (const std::size_t dle_at : {std::size_t{4095}, std::size_t{65535}, std::size_t{131071}}) {
        // Room for four bytes from dle_at on: the DLE, its count, a CR and a final "z", which
        // shows that reading goes on correctly after the split pair.
        bytes data(dle_at + 4, 'k');
        std::fill(data.begin(), data.begin() + 1024, std::uint8_t{0});
        data[dle_at] = 0x10;
        data[dle_at + 1] = 0x23;  // three blanks
        data[dle_at + 2] = 0x0D;
        data[dle_at + 3] = 'z';
        test_machine m;
        const std::string expected = std::string(dle_at - 1024, 'k') + "   \r\nz";
        EXPECT_EQ(as_text(convert(m, transfer::text, data)), expected) << dle_at;
    }
}

// The TEXT rules applied byte by byte, without any buffering: the oracle.
std::string text_reference(const bytes& data) {
    std::string out;
    // Starting behind the header also covers shorter files, which give an empty result.
    for (std::size_t i = 1024; i < data.size(); ++i) {
        const std::uint8_t c = data[i];
        if (c == 0x00) { continue; }
        if (c == 0x0D) {
            out += "\r\n";
        } else if (c == 0x10) {
            // The count byte is consumed whatever its value, so a count of 0Dh is not a line end
            // as well. The bound is tested before the read because a DLE may be the last byte.
            if (++i < data.size() && data[i] > 32) { out.append(data[i] - 32u, ' '); }
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

TEST(TextConversion, RandomTextAcrossBlocksMatchesTheByteByByteReading) {
    // Mostly letters, with NUL, CR, DLE and LF at every position of a word:
    // a special byte in about one of 40, one of 5 (DLE counts that are
    // themselves NUL, CR or DLE, runs of specials) and one of 300 (runs
    // longer than the 64 bytes taken at once).
    test_machine m;
    for (const unsigned one_in : {40u, 5u, 300u}) {
        std::mt19937 random(11 + one_in);
        bytes data(400000);
        for (auto& b : data) {
            const auto r = static_cast<unsigned>(random() % one_in);
            // Values 0 to 3 give the four special bytes. With one_in at 5 only r = 4 is left for a
            // letter, "e", so specials mostly follow each other. A letter after a DLE acts as its
            // count: "a" is 97 and gives 65 blanks.
            b = r == 0 ? 0x00 : r == 1 ? 0x0D : r == 2 ? 0x10 : r == 3 ? 0x0A : static_cast<std::uint8_t>('a' + r % 26);
        }
        EXPECT_EQ(as_text(convert(m, transfer::text, data)), text_reference(data)) << one_in;
    }
}

TEST(TextConversion, AWriteFailureIsReportedAndFails) {
    test_machine m;
    output.batch = true;
    write_bytes(m.path("SRC"), text_file({'A', 0x0D}));
    write_bytes(m.path("RO"), {});
    dos_file in(dos_open("SRC", open_mode::read));
    dos_file out(dos_open("RO", open_mode::read));
    output_capture capture;
    EXPECT_EQ(text_to_dos_text(in.get(), out.get()), -1);
    EXPECT_EQ(capture.err(), "An error has occurred while converting KOV TEXT to DOS text.\n");
}

// ---- plain copy -----------------------------------------------------------

TEST(CheckOutCopyFile, CopiesTheWholeFileWhateverItsSize) {
    test_machine m;
    std::mt19937 random(3);
    for (const std::size_t size : {std::size_t{1}, std::size_t{256}, std::size_t{24 * 1024}, std::size_t{100001}}) {
        bytes data(size);
        for (auto& b : data) { b = static_cast<std::uint8_t>(random()); }
        EXPECT_EQ(convert(m, transfer::copy, data), data) << size;
    }
}

TEST(CheckOutCopyFile, AShortWriteFailsWithoutAMessage) {
    test_machine m;
    output.batch = true;
    write_bytes(m.path("SRC"), bytes(1000, 7));
    write_bytes(m.path("RO"), {});
    dos_file in(dos_open("SRC", open_mode::read));
    dos_file out(dos_open("RO", open_mode::read));
    output_capture capture;
    EXPECT_EQ(copy_file(in.get(), out.get()), -1);
    EXPECT_EQ(capture.err(), "");
}

}  // namespace
}  // namespace kov
