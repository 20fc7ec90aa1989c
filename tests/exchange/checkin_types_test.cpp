// The check-in file-type dialog with scripted keys, the address prompts, the
// BDAT header check and the SYSTM load address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/checkin_dialog.h"
#include "exchange/checkin_types.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/video.h"
#include "ui/process_state.h"
#include "support/test_machine.h"
#include "support/yuf_image.h"
#include "volume/yuf_volume.h"
#include "ui/output_record.h"

namespace kov {
namespace {

using bytes = std::vector<std::uint8_t>;
using testing::read_bytes;
using testing::test_machine;
using testing::write_bytes;

// Joins the parts in order into one flat list of keys, the form key_script takes. For example,
// {fkey(2), typed("512\n")} gives F2, then the three digits and Enter.
std::vector<int> keys_of(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& p : parts) { all.insert(all.end(), p.begin(), p.end()); }
    return all;
}

// The checks read files from machine_, and their complaints are compared through streams_. Tests
// that run several rows must empty streams_ for each row, or the messages of earlier rows would
// still be in it.
class FileTypeTest : public ::testing::Test {
protected:
    void SetUp() override { output.batch = true; }  // complaints go to standard error
    // A source file holding `content`, opened for a check; the streams emptied.
    dos_file source_of(const std::vector<std::uint8_t>& content) {
        streams_.clear();
        write_bytes(machine_.path("x.dat"), content);
        dos_file f(dos_open("x.dat", open_mode::read));
        // EXPECT, not ASSERT: gtest's ASSERT macros return without a value, so they do not compile
        // in a function that returns a dos_file.
        EXPECT_TRUE(f);
        return f;
    }
    test_machine machine_;
    output_capture streams_;
};

// Each row plays one key script from the first menu to the return. A type of 0 stands for leaving
// without a choice, by F8 or by an F6 field that names no type.
TEST_F(FileTypeTest, DialogGivesTheTypeAndItsParameters) {
    struct row {
        const char* what;
        std::vector<int> keys;
        std::uint16_t type;
        std::uint16_t record_bytes;
        std::uint32_t load;
        std::uint32_t exec;
    };
    // Start values 256 / 1 / 2 show what the dialog leaves alone.
    const std::vector<row> rows = {
        {"F1 ASCII", fkey(1), type_ascii, 256, 1, 2},
        {"F2 BDAT 512", keys_of({fkey(2), typed("512\n")}), type_bdat, 512, 1, 2},
        {"F2 BDAT Enter keeps 256", keys_of({fkey(2), typed("\n")}), type_bdat, 256, 1, 2},
        {"F2 BDAT no digits gives 256", keys_of({fkey(2), typed("x\n")}), type_bdat, 256, 1, 2},
        {"F2 then F8 leaves", keys_of({fkey(2), fkey(8)}), 0, 256, 1, 2},
        {"F3 PROG", fkey(3), type_prog, 256, 1, 2},
        {"F4 BIN", fkey(4), type_bin, 256, 1, 2},
        {"F5 SYSTM defaults", keys_of({fkey(5), typed("\n\n")}), type_systm, 256, default_address, default_address},
        {"F5 SYSTM typed", keys_of({fkey(5), typed("0001C000\n0001c010\n")}), type_systm, 256, 0x1C000, 0x1C010},
        {"F5 then F8 at the second address", keys_of({fkey(5), typed("\n"), fkey(8)}), 0, 256, default_address, 2},
        {"F7 DOS text", fkey(7), type_dos_text, 256, 1, 2},
        {"F8 leaves", fkey(8), 0, 256, 1, 2},
        {"F6 F1 Text", keys_of({fkey(6), fkey(1)}), type_text, 256, 1, 2},
        {"F6 F2 Code", keys_of({fkey(6), fkey(2)}), type_code, 256, 1, 2},
        {"F6 F3 Data", keys_of({fkey(6), fkey(3)}), type_data, 256, 1, 2},
        {"F6 F4 Morvo", keys_of({fkey(6), fkey(4)}), type_morvo, 256, 1, 2},
        {"F6 F5 blank field", keys_of({fkey(6), fkey(5)}), 0, 256, 1, 2},
        {"F6 F6 don't know", keys_of({fkey(6), fkey(6)}), 0, 256, 1, 2},
        {"letters and other keys are swallowed", keys_of({typed("zz"), shift_fkey(1), fkey(3)}), type_prog, 256, 1, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The script must exist before ask_file_type runs, since the dialog takes its keys from
        // it.
        key_script keys(r.keys);
        std::uint16_t record_bytes = 256;
        std::uint32_t load = 1;
        std::uint32_t exec = 2;
        EXPECT_EQ(ask_file_type(record_bytes, load, exec), r.type);
        EXPECT_EQ(record_bytes, r.record_bytes);
        // The addresses are stored one by one as they are answered. In the row that leaves at the
        // second address, load is already default_address while exec is still 2, so a return of 0
        // does not mean that the parameters are untouched.
        EXPECT_EQ(load, r.load);
        EXPECT_EQ(exec, r.exec);
        // A key left over would mean that the dialog returned too early, even if the type happened
        // to match.
        EXPECT_TRUE(keys.used_up());
    }
    // Nothing empties the stream between rows, so this one check covers them all: swallowed keys
    // and a record size without digits bring no complaint.
    EXPECT_EQ(streams_.err(), "");
}

TEST_F(FileTypeTest, DialogTextOnTheScreen) {
    // Undoes the batch setting from SetUp, because this test wants the dialog drawn on the screen.
    output.batch = false;
    console_set_screen(true);
    // F8 alone is enough: the text is drawn before the dialog waits for its first key, and F8 then
    // ends it with 0.
    key_script keys(fkey(8));
    std::uint16_t record_bytes = 256;
    std::uint32_t load = 0;
    std::uint32_t exec = 0;
    EXPECT_EQ(ask_file_type(record_bytes, load, exec), 0);
    console_set_screen(false);
    const std::vector<std::string> lines = {
        "This file is to be checked in as what file type? Please specify.",
        "If it is a DOS text file, it will be converted into an ASCII file.",
        "Any other file type will be incorporated into the KOV system unchanged.",
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The three lines are expected at 2, 3 and 4, each blank up to column 80, so remains of
        // other text behind them would fail. A line added here must not exceed 80 characters, or
        // the unsigned subtraction wraps.
        EXPECT_EQ(video_text(0, static_cast<int>(2 + i)), lines[i] + std::string(80 - lines[i].size(), ' '));
    }
}

// A bad entry brings a message and a new prompt, not a return. With "12345\n\n" the five digits
// are refused for their length, then the bare Enter keeps 0x12345678 and the result is 0.
TEST_F(FileTypeTest, HexAddressPrompt) {
    struct row {
        const char* what;
        std::string typed;
        int result;
        std::uint32_t value;
        std::string messages;
    };
    const std::vector<row> rows = {
        {"typed default", "FFFBCEE2\n", 0, 0xFFFBCEE2, ""},
        {"Enter keeps the value", "\n", 0, 0x12345678, ""},
        {"too short, then Enter", "12345\n\n", 0, 0x12345678, "Must be an 8-digit hex number.\n"},
        {"not hex, then Enter", "1234567G\n\n", 0, 0x12345678, "Invalid input.\n"},
        {"zero is invalid, then a value", "00000000\nabcdef01\n", 0, 0xABCDEF01, "Invalid input.\n"},
        {"characters after the eighth are ignored", "0000000199\n", 0, 1, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        streams_.clear();
        key_script keys(typed(r.typed));
        std::uint32_t value = 0x12345678;
        EXPECT_EQ(ask_hex_address("Address?\n", value), r.result);
        EXPECT_EQ(value, r.value);
        EXPECT_EQ(streams_.err(), r.messages);
        EXPECT_TRUE(keys.used_up());
    }
    // Leaving with F8 is the one case here that returns -1, and the caller's value stays as it
    // was.
    key_script cancel(fkey(8));
    std::uint32_t value = 7;
    EXPECT_EQ(ask_hex_address("Address?\n", value), -1);
    EXPECT_EQ(value, 7u);
}

// Exactly the first eight characters count: "0001C0009" loses its ninth and gives 0x0001C000. The
// result 0 stands for a real zero as well as for bad or short input, so a caller cannot tell them
// apart.
TEST_F(FileTypeTest, ParseHex8) {
    EXPECT_EQ(parse_hex8("FFFBCEE2"), 0xFFFBCEE2u);
    EXPECT_EQ(parse_hex8("fffbcee2"), 0xFFFBCEE2u);
    EXPECT_EQ(parse_hex8("0001C0009"), 0x0001C000u);
    EXPECT_EQ(parse_hex8("00000000"), 0u);
    EXPECT_EQ(parse_hex8("1234567G"), 0u);
    EXPECT_EQ(parse_hex8("1234"), 0u);
}

// A BDAT file: header sector with the record count at bytes 8-11, then data.
bytes bdat_file(std::uint32_t records, std::size_t size) {
    // The size must be at least 12, so that the count at bytes 8-11 fits. The row that tests a
    // shorter file builds its bytes directly.
    bytes b(size, 0x55);
    testing::store_bdat_records(b, records);
    return b;
}

TEST_F(FileTypeTest, BdatHeaderMustFitTheFileSize) {
    // The second line ends in CR LF, the first in LF alone. The comparison is exact, so both
    // endings matter.
    const std::string mismatch =
        "The record size and number of records do not match the source file size.\n"
        "The source file is corrupt or not a BDAT file.\r\n";
    struct row {
        const char* what;
        bytes file;
        std::uint16_t record_bytes;
        int result;
        std::string messages;
    };
    // Sectors are compared, rounded up, with one added for the header. 7 records of 100 are 700
    // bytes, 3 sectors, 4 with the header, and 1000 bytes are also 4. 9 records are 900 bytes, 4
    // sectors, so 5 are needed. In the wrapping row 0x01000000 times 256 is 0 in 32 bits, which
    // leaves the header sector alone.
    const std::vector<row> rows = {
        {"7 records of 100 in 1000 bytes", bdat_file(7, 1000), 100, 0, ""},
        {"9 records need 5 sectors, the file has 4", bdat_file(9, 1000), 100, -1, mismatch},
        {"one spare sector is allowed", bdat_file(7, 1280), 100, 0, ""},
        {"two spare sectors are not", bdat_file(7, 1536), 100, -1, mismatch},
        {"header only", bdat_file(0, 256), 256, 0, ""},
        {"count times size wraps at 2^32", bdat_file(0x01000000, 256), 256, 0, ""},
        {"shorter than the header fields", bytes(10, 0), 256, -1, "Cannot read the source file.\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row writes x.dat anew. The handle lives only to the end of the row, so none is
        // still open when the next row replaces the file.
        const dos_file f = source_of(r.file);
        EXPECT_EQ(check_bdat_header(f.get(), static_cast<std::uint32_t>(r.file.size()), r.record_bytes), r.result);
        EXPECT_EQ(streams_.err(), r.messages);
    }
}

// ASCII and TEXT files are stored unchanged and converted on the way out:
// what would not come back as text is checked in with a warning that points
// DOS text to /T.
TEST_F(FileTypeTest, AsciiAndTextFilesMustBeInTheirForm) {
    enum class kind { ascii, text };
    const auto text = [](const std::string& t) { return bytes(t.begin(), t.end()); };
    // Each record is a two-byte length, high byte first, then its characters, with a pad byte
    // after an odd number of them: 3, "ABC", a blank. Next comes a record of length 0, and FF FF
    // is the end word.
    bytes records = {0x00, 0x03, 'A', 'B', 'C', 0x20, 0x00, 0x00, 0xFF, 0xFF};
    bytes filled_records = records;
    filled_records.resize(256, 0xFF);
    bytes long_dos_text = text(std::string(1100, 'x') + "\n");
    // Puts line feeds at 70, 141 and so on up to 993, making lines of 70 characters, so that the
    // beginning of the file looks like ordinary text. The whole is 1101 bytes.
    for (std::size_t i = 70; i < 1024; i += 71) { long_dos_text[i] = '\n'; }
    bytes binary_header(1100, 0x00);
    struct row {
        const char* what;
        kind type;
        bytes file;
        int result;
        const char* message;  // a part of what is shown, or "" for nothing
    };
    // All rows expect the result 0: a file in the wrong form is still accepted, and just the
    // warning tells the cases apart. In the record past the end, the second length says 9 where
    // one byte is left.
    const std::vector<row> rows = {
        {"records with the end word", kind::ascii, records, 0, ""},
        {"records filled with FF", kind::ascii, filled_records, 0, ""},
        {"records without an end word end with the file", kind::ascii, {0x00, 0x01, 'Z', 0x20, 0x00, 0x00}, 0, ""},
        {"a missing last pad byte", kind::ascii, {0x00, 0x01, 'Z'}, 0, ""},
        {"an empty file", kind::ascii, {}, 0, ""},
        {"DOS text", kind::ascii, text("Hello\r\nworld\r\n"), 0, "Warning: the source file is not in the KOV ASCII"},
        {"a record past the end", kind::ascii, {0x00, 0x02, 'A', 'B', 0x00, 0x09, 'C'}, 0, "runs past its end"},
        {"a TEXT file with a binary header", kind::text, binary_header, 0, ""},
        {"DOS text as TEXT, shorter than the header", kind::text, text("memo\n"), 0, "Warning: the source file is shorter"},
        {"DOS text as TEXT, longer than the header", kind::text, long_dos_text, 0, "Warning: the source file begins"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const dos_file f = source_of(r.file);
        const auto size = static_cast<std::uint32_t>(r.file.size());
        EXPECT_EQ(r.type == kind::ascii ? check_ascii_records(f.get(), size) : check_text_header(f.get(), size),
                  r.result);
        if (*r.message == '\0') {
            EXPECT_EQ(streams_.err(), "");
        } else {
            // Only a typical part of the warning is compared, but each one must also point to /T.
            // Rows without a message demand an empty stream instead.
            EXPECT_NE(streams_.err().find(r.message), std::string::npos) << streams_.err();
            EXPECT_NE(streams_.err().find("as the type DOS text (/T)"), std::string::npos) << streams_.err();
        }
    }
}

// The address 0x0001C000 goes over the first four bytes, high byte first: 00 01 C0 00. A copy is
// then filled with FF to whole sectors, so 600 bytes become 768. In place the length stays 600,
// yet 3 sectors are still returned.
TEST_F(FileTypeTest, LoadAddressCopiedOrWrittenInPlace) {
    struct row {
        const char* what;
        std::size_t size;
        bool in_place;
        std::int64_t sectors;
        std::size_t result_size;
    };
    const std::vector<row> rows = {
        {"3 bytes copied: three address bytes and 253 FF", 3, false, 1, 256},
        {"600 bytes copied: filled to 3 sectors", 600, false, 3, 768},
        {"a whole sector copied is not filled", 512, false, 2, 512},
        {"more than one copy block", 60000, false, 235, 60160},
        {"in place: four bytes, no fill", 600, true, 3, 600},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        bytes source(r.size);
        // The pattern begins 1, 8, 15, 22, which differs from the address in all four bytes, so an
        // address byte that was not written shows.
        for (std::size_t i = 0; i < source.size(); ++i) { source[i] = static_cast<std::uint8_t>(i * 7 + 1); }
        write_bytes(machine_.path("prog"), source);
        std::int64_t sectors = 0;
        {
            // Opened for writing too, because in place this same handle is both source and
            // destination. The inner block ends both handles before the result is read back.
            dos_file in(dos_open("prog", open_mode::read_write));
            // In place there is no second file: out holds -1 and is not passed on.
            dos_file out(r.in_place ? -1 : dos_create("copy"));
            ASSERT_TRUE(in);
            sectors = copy_with_load_address(in.get(), r.in_place ? in.get() : out.get(), 0x0001C000,
                                             static_cast<std::uint32_t>(r.size), r.in_place);
        }
        EXPECT_EQ(sectors, r.sectors);
        const bytes result = read_bytes(machine_.path(r.in_place ? "prog" : "copy"));
        bytes expected = source;
        const bytes address{0x00, 0x01, 0xC0, 0x00};
        // A source of 3 bytes takes just 00 01 C0. Without the limit, copy_n would write past the
        // end of expected.
        std::copy_n(address.begin(), std::min<std::size_t>(4, expected.size()), expected.begin());
        // In the rows where result_size equals the source size, this adds nothing, which is how
        // the missing fill is checked.
        expected.resize(r.result_size, 0xFF);
        EXPECT_EQ(result, expected);
    }
}

}  // namespace
}  // namespace kov
