// The catalog of a KOV directory file and of a YUF disc: columns, dates,
// BDAT record counts, paging.
#include "subsystem/catalog_dialog.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/command_line.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/machine.h"
#include "platform/screen/video.h"
#include "ui/process_state.h"
#include "support/command_run.h"
#include "support/test_machine.h"
#include "support/yuf_image.h"
#include "ui/output_record.h"

namespace kov {
namespace {

using testing::test_machine;
using testing::write_bytes;

using date_bytes = std::array<std::uint8_t, 6>;
// Packed BCD in the order year, month, day, hour, minute, second; the listing shows this one as "
// 5-Jun-88 14:07", without the seconds.
constexpr date_bytes june_1988 = {0x88, 0x06, 0x05, 0x14, 0x07, 0x09};

// Stores four bytes, high byte first. The vector must already reach at + 3, as nothing here grows
// it or checks the index.
void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    testing::store_be32(&bytes[at], value);
}

struct entry_spec {
    std::string name;
    std::uint16_t type;
    std::uint32_t start;
    std::uint32_t length;
    date_bytes date = june_1988;
    // The first two bytes are the protection mark: other than blanks, they put a '*' in the PRO
    // column, though not for an ASCII entry. For BDAT the last two hold half the record size, high
    // byte first, so 0x00, 0x40 means 128 bytes.
    std::array<std::uint8_t, 4> implementation = {' ', ' ', 0, 0};
};

// A YUF volume image: label, spare sector, a directory of `dir_length`
// sectors filled with template entries, then `tail` more sectors.
std::vector<std::uint8_t> volume_image(const std::string& volume_name, std::uint32_t dir_length,
                                       std::uint32_t tail, const std::vector<entry_spec>& entries) {
    // The qualified call goes to the shared builder, not back to this function. Slots beyond the
    // given entries keep what the builder put there. A directory sector has eight slots, so
    // entries may number at most 8 * dir_length.
    std::vector<std::uint8_t> bytes =
        testing::volume_image({.volume_name = volume_name, .dir_length = dir_length}, tail);
    const testing::image_view view(bytes);
    for (std::size_t slot = 0; slot < entries.size(); ++slot) {
        const entry_spec& e = entries[slot];
        // Twelve bytes follow the name and extent fields: the date in 0 to 5, zeros in 6 and 7,
        // the implementation bytes in 8 to 11.
        std::array<std::uint8_t, 12> rest{};
        std::copy(e.date.begin(), e.date.end(), rest.begin());
        std::copy(e.implementation.begin(), e.implementation.end(), rest.begin() + 8);
        view.put_entry(static_cast<std::uint32_t>(slot), testing::image_entry(e.name, e.type, e.start, e.length, rest));
    }
    return bytes;
}

// KOVYUF.DIR of 24 directory sectors and its 12-sector name table.
std::vector<std::uint8_t> directory_file(const std::vector<entry_spec>& entries) {
    // 24 sectors give 192 slots, and 12 sectors of 16-byte name records give 192 names, one for
    // each slot. The name table starts at sector 26, right after the directory.
    return volume_image("KOV_C ", 24, 12, entries);
}

// Changes the image in memory, so it has to be called before the image is written to the machine's
// disk.
void store_name(std::vector<std::uint8_t>& dir_file, std::size_t slot, const std::string& name) {
    testing::image_view(dir_file).put_record(static_cast<std::uint32_t>(slot), name, 0);
}

using testing::run;
using testing::run_result;

const std::string directory_header =
    "FILE NAME PRO TYPE  REC/FILE BYTE/REC ADDRESS  Dos file name    DATE     TIME\n\n";
// A disc has no DOS names, so the date column follows the address directly.
const std::string disc_header = "FILE NAME PRO TYPE  REC/FILE BYTE/REC ADDRESS     DATE     TIME\n\n";

TEST(CatalogListing, DirectoryFileColumnsForEveryKindOfEntry) {
    test_machine machine;
    // Each entry stands for one rule of the listing. The purged one shows neither name nor date,
    // month 0x13 leaves the date blank, and unknown types appear as signed numbers: 0x1000 as
    // 4096, and 0x8000 as -32768, of which the five-character column shows -3276.
    const std::vector<entry_spec> entries = {
        {"READ ME", type_ascii, 26, 2, june_1988, {'X', 'Y', 0, 0x14}},  // never protected
        {"BOOT", type_systm, 28, 4, {0x99, 0x12, 0x31, 0x23, 0x59, 0x00}},
        {"MORVO", type_morvo, 32, 1},
        {"PROGRAM", type_prog, 33, 5},
        {"RECORDS", type_bdat, 38, 3, june_1988, {' ', ' ', 0x00, 0x40}},
        {"SECRET", type_bin, 41, 2, june_1988, {'X', 'Y', 0, 0}},
        {"GONE", type_purged, 43, 7},
        {"TABLE", type_data, 50, 1},
        {"CODEFILE", type_code, 51, 1},
        {"NOTES", type_text, 52, 1},
        {"ODD1000", 0x1000, 53, 1},
        {"ODD8000", 0x8000, 54, 1},
        {"BADMONTH", type_bin, 55, 1, {0x88, 0x13, 0x05, 0x14, 0x07, 0x09}},
        {"LONGNAME10", type_text, 56, 1},
    };
    std::vector<std::uint8_t> dir = directory_file(entries);
    // Only slot 9 gets a stored name. The others have empty records and are listed under a name
    // derived from the YUF one: the blank in "READ ME" becomes an underscore, and "LONGNAME10" is
    // split after eight characters into LONGNAME.10.
    store_name(dir, 9, "NOTES.TX");  // a stored DOS name for NOTES
    write_bytes(machine.path("WORK/KOVYUF.DIR"), dir);
    // The file behind a BDAT entry begins with its header sector. The count is taken from byte 8
    // there, and the listed address is 39, one past the entry's start at 38.
    std::vector<std::uint8_t> bdat(512, 0);
    put32(bdat, 8, 1234);  // record count in the BDAT header
    write_bytes(machine.path("WORK/RECORDS"), bdat);

    const run_result r = run({"kov", "YUFCAT", "work"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "VOLUME LABEL: KOV_C \n" + directory_header +
                  "READ ME       ASCII        2      256      26  READ_ME         5-Jun-88 14:07\n"
                  "BOOT          SYSTM        4      256      28  BOOT           31-Dec-99 23:59\n"
                  "MORVO         Morvo        1      256      32  MORVO           5-Jun-88 14:07\n"
                  "PROGRAM       PROG         5      256      33  PROGRAM         5-Jun-88 14:07\n"
                  "RECORDS       BDAT      1234      128      39  RECORDS         5-Jun-88 14:07\n"
                  "SECRET     *  BIN          2      256      41  SECRET          5-Jun-88 14:07\n"
                  "              NULL         7      256      43                                  \n"
                  "TABLE         Data         1      256      50  TABLE           5-Jun-88 14:07\n"
                  "CODEFILE      Code         1      256      51  CODEFILE        5-Jun-88 14:07\n"
                  "NOTES         Text         1      256      52  NOTES.TX        5-Jun-88 14:07\n"
                  "ODD1000        4096        1      256      53  ODD1000         5-Jun-88 14:07\n"
                  "ODD8000       -3276        1      256      54  ODD8000         5-Jun-88 14:07\n"
                  "BADMONTH      BIN          1      256      55  BADMONTH                      \n"
                  "LONGNAME10    Text         1      256      56  LONGNAME.10     5-Jun-88 14:07\n"
                  "\n");
}

// A figure wider than its column (only a damaged entry holds one) is shown
// rounded and marked, never cut to fewer digits.
TEST(CatalogListing, FiguresWiderThanTheirColumnAreMarkedNotCut) {
    test_machine machine;
    // FITS fills both columns exactly, with seven digits of address and eight of length. One digit
    // more brings the marked form: 0x7FFFFFFF is 2147483647 and becomes ~2.147e9, 4294967295
    // becomes ~4.29e9 in the narrower address column, and 999999999 rounds up to ~1.000e9.
    const std::vector<entry_spec> entries = {
        {"FITS", type_bin, 9999999, 99999999},
        {"HUGE", type_bin, 4294967295u, 0x7FFFFFFF},
        {"ROUNDED", type_bin, 26, 999999999},
    };
    write_bytes(machine.path("WORK/KOVYUF.DIR"), directory_file(entries));
    const run_result r = run({"kov", "YUFCAT", "work"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "VOLUME LABEL: KOV_C \n" + directory_header +
                  "FITS          BIN   99999999      256 9999999  FITS            5-Jun-88 14:07\n"
                  "HUGE          BIN   ~2.147e9      256 ~4.29e9  HUGE            5-Jun-88 14:07\n"
                  "ROUNDED       BIN   ~1.000e9      256      26  ROUNDED         5-Jun-88 14:07\n"
                  "\n");
}

TEST(CatalogListing, QuietCommandLinePrintsNoListing) {
    test_machine machine;
    write_bytes(machine.path("WORK/KOVYUF.DIR"), directory_file({{"A", type_bin, 26, 1}}));
    const run_result r = run({"kov", "YUFCAT", "work", "/Q"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
}

TEST(CatalogListing, MissingBdatHeaderCountsNoRecords) {
    test_machine machine;
    write_bytes(machine.path("WORK/KOVYUF.DIR"),
                directory_file({{"LOST", type_bdat, 26, 2, june_1988, {' ', ' ', 0x01, 0x00}}}));
    const run_result r = run({"kov", "YUFCAT", "work"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("LOST          BDAT         0      512      27  LOST   "), std::string::npos) << r.out;
}

TEST(CatalogListing, DirectoryFileShorterThanItsDirectoryIsAReadError) {
    test_machine machine;
    std::vector<entry_spec> entries;
    // Eight entries fill the only directory sector, so no free slot in it can end the walk early.
    for (std::uint32_t i = 0; i < 8; ++i) { entries.push_back({std::string("F").append(std::to_string(i)), type_data, 26 + i, 1}); }
    // Label, spare sector and one directory sector make 3 * 256 = 768 bytes, the size named in the
    // message.
    std::vector<std::uint8_t> dir = volume_image("KOV_C ", 1, 0, entries);
    // Byte 16 of the label holds the directory length. 60000 sectors from sector 2 on reach sector
    // 60001 and end at byte 60002 * 256 = 15360512.
    put32(dir, 16, 60000);  // claims far more sectors than the file holds
    write_bytes(machine.path("WORK/KOVYUF.DIR"), dir);
    const run_result r = run({"kov", "YUFCAT", "work"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err,
              "A read error has occurred.\nwork\\KOVYUF.DIR is 768 bytes long, shorter than its label says: the "
              "directory it places at sectors 2 to 60001 ends at byte 15360512.\n");
}

struct date_case {
    date_bytes date;
    std::string shown;  // the 15 columns from the date column on
};

TEST(CatalogDate, FormatsDayMonthYearHourMinute) {
    const std::vector<date_case> cases = {
        {june_1988, " 5-Jun-88 14:07"},
        {{0x03, 0x12, 0x25, 0x00, 0x00, 0x00}, "25-Dec-03 00:00"},
        {{0x88, 0x01, 0x10, 0x09, 0x05, 0x00}, "10-Jan-88 09:05"},
        {{0x88, 0x0A, 0x01, 0x00, 0x00, 0x00}, " 1-Oct-88 00:00"},  // 0 tens and 10 units make October
        {{0x8A, 0x06, 0x05, 0x14, 0x07, 0x09}, " 5-Jun-8: 14:07"},  // a nibble above 9 follows '9'
        {{0x88, 0x00, 0x05, 0x14, 0x07, 0x09}, "               "},
        {{0x88, 0x13, 0x05, 0x14, 0x07, 0x09}, "               "},
    };
    for (const auto& c : cases) {
        // Two columns longer than needed: the date takes 15 columns from 62 on, so the line must
        // come back cut to 77, with the 62 characters before it unchanged.
        std::string line = std::string(62, 'x') + std::string(17, ' ');
        format_catalog_date(line, 62, c.date);
        EXPECT_EQ(line.size(), 77u);  // the line ends after the time
        EXPECT_EQ(line.substr(62), c.shown);
        EXPECT_EQ(line.substr(0, 62), std::string(62, 'x'));
    }
}

// A flat image of a 3.5-inch double-sided YUF disc (2464 sectors).
std::vector<std::uint8_t> yuf_disc(const std::vector<entry_spec>& entries) {
    // Label, spare sector and 16 directory sectors make 18, and the tail fills the image up to
    // 2464 sectors.
    std::vector<std::uint8_t> image = volume_image("KOV_A ", 16, 2464 - 18, entries);
    // The label's total sector count at byte 32 is set to agree with the real size of the image.
    put32(image, 32, 2464);
    return image;
}

TEST(CatalogDisc, FreshlyInitialisedDiscListsNoFiles) {
    test_machine machine;
    write_bytes(machine.path("disc.img"), yuf_disc({}));
    machine.map('A', "disc.img");
    const run_result r = run({"kov", "YUFCAT", "A:"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // With no entries the listing is still complete: label, column header and the closing empty
    // line.
    EXPECT_EQ(r.out, "VOLUME LABEL: KOV_A \n" + disc_header + "\n");
}

TEST(CatalogDisc, BdatCountComesFromTheHeaderSector) {
    test_machine machine;
    std::vector<std::uint8_t> image =
        yuf_disc({{"DATA", type_bdat, 40, 3, june_1988, {'P', 'W', 0x00, 0x20}}, {"PLAIN", type_ascii, 43, 1}});
    // Byte 8 of sector 40, where DATA starts; on a disc the count is read from the volume itself
    // and not from a separate file. The record size 0x0020 is 32, listed as 64, and the address is
    // 40 + 1.
    put32(image, 40 * 256 + 8, 77);
    write_bytes(machine.path("disc.img"), image);
    machine.map('A', "disc.img");
    const run_result r = run({"kov", "YUFCAT", "a:"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "VOLUME LABEL: KOV_A \n" + disc_header +
                         "DATA       *  BDAT        77       64      41    5-Jun-88 14:07\n"
                         "PLAIN         ASCII        1      256      43    5-Jun-88 14:07\n"
                         "\n");
}

TEST(CatalogDisc, MenuAsksForTheDriveAndTheDisc) {
    struct menu_case {
        const char* what;
        bool dos_disc;
        int key;                // answer to "Please insert a disc into drive A."
        std::string row2;       // what row 2 shows afterwards
        std::string message;    // row 17
    };
    const std::vector<menu_case> cases = {
        {"YUF disc listed", false, key_enter, "VOLUME LABEL: KOV_A ", ""},
        {"another key returns", false, 'n', "", ""},
        {"DOS disc is not probed", true, key_enter, "", "A read error has occurred."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built inside the loop, so that files and the mapping of drive A do not carry over from
        // one case to the next.
        test_machine machine;
        if (c.dos_disc) {
            std::filesystem::create_directories(machine.path("dosdisc"));
            // A drive mapped to a directory stands for a DOS disc, one mapped to an image file for
            // a YUF disc.
            machine.map('A', "dosdisc");
        } else {
            write_bytes(machine.path("disc.img"), yuf_disc({}));
            machine.map('A', "disc.img");
        }
        // F1 picks the disc catalog, "a" and Enter name the drive, and the last key answers the
        // request to insert a disc.
        std::vector<int> codes = fkey(1);
        for (int k : typed("a\n")) { codes.push_back(k); }
        codes.push_back(c.key);
        key_script keys(codes);
        catalog_menu(catalog_walk::listing, catalog_source::directory, output, selected_drive);
        // A key left over would mean that one of the questions was not asked.
        EXPECT_TRUE(keys.used_up());
        EXPECT_NE(video_text(0, 0).find("** Catalog an XR YUF disc **"), std::string::npos);
        if (!c.row2.empty()) {
            // On the first page the volume label is in row 2, which pushes the column header down
            // to row 3.
            EXPECT_EQ(video_text(0, 2, 0, 20), c.row2);
            EXPECT_EQ(video_text(0, 3, 0, 9), "FILE NAME");
        } else {
            EXPECT_EQ(video_text(0, 2).find("VOLUME LABEL"), std::string::npos);
        }
        // A case with an empty message leaves row 17 unchecked.
        if (!c.message.empty()) { EXPECT_EQ(video_text(0, 17, 0, 26), c.message); }
    }
}

// Interactive catalog of a KOV directory with `count` entries.
class CatalogPaging : public ::testing::Test {
protected:
    // Names run from FILE1 to FILE<count>, one sector each from sector 26 on. The directory has
    // 192 slots, which is the limit for count.
    void install(int count) {
        std::vector<entry_spec> entries;
        for (int i = 0; i < count; ++i) {
            entries.push_back({"FILE" + std::to_string(i + 1), type_data, 26 + static_cast<std::uint32_t>(i), 1});
        }
        write_bytes(machine_.path("WORK/KOVYUF.DIR"), directory_file(entries));
    }
    // F5 picks the directory catalog, and "work" with Enter answers its question. Tests append the
    // keys for the page stops.
    static std::vector<int> keys_to_directory() {
        std::vector<int> codes = fkey(5);
        for (int c : typed("work\n")) { codes.push_back(c); }
        return codes;
    }
    // Searches the whole page, so a short name also matches longer ones. The blank after "FILE16 "
    // in the tests makes the match end with the name.
    static bool on_screen(const std::string& text) { return video_dump(0).find(text) != std::string::npos; }
    test_machine machine_;
};

TEST_F(CatalogPaging, SixteenEntriesFitOnePage) {
    install(16);
    // No key is supplied for a page stop, because exactly 16 entries must not cause one.
    key_script keys(keys_to_directory());
    EXPECT_EQ(catalog_menu(catalog_walk::listing, catalog_source::directory, output, selected_drive), 0);
    EXPECT_FALSE(on_screen("-- MORE --"));
    EXPECT_TRUE(on_screen("FILE16 "));
    EXPECT_EQ(run_mode.escape_flag, 0);
}

TEST_F(CatalogPaging, MoreComesBeforeTheSeventeenthEntry) {
    install(17);
    std::vector<int> codes = keys_to_directory();
    // Answers the page stop with a key other than Escape, which lets the listing go on.
    codes.push_back('x');
    key_script keys(codes);
    EXPECT_EQ(catalog_menu(catalog_walk::listing, catalog_source::directory, output, selected_drive), 0);
    EXPECT_TRUE(keys.used_up());
    // The second page: header on row 2, the 17th entry below the empty line.
    EXPECT_EQ(video_text(0, 2, 0, 9), "FILE NAME");
    EXPECT_EQ(video_text(0, 4, 0, 10), "FILE17    ");
    // The first page has been cleared, not scrolled up.
    EXPECT_FALSE(on_screen("FILE16 "));
    EXPECT_EQ(run_mode.escape_flag, 0);
}

TEST_F(CatalogPaging, EscapeAtMoreEndsTheListing) {
    install(17);
    std::vector<int> codes = keys_to_directory();
    codes.push_back(key_escape);
    key_script keys(codes);
    // Escape is a normal way out, so the result is 0 and not the -1 of a failed catalog.
    EXPECT_EQ(catalog_menu(catalog_walk::listing, catalog_source::directory, output, selected_drive), 0);
    // Ten characters centred in 80 columns start at 35. The prompt stays on screen because Escape
    // leaves the first page as it was, volume label included.
    EXPECT_EQ(video_text(0, 22, 35, 10), "-- MORE --");
    EXPECT_TRUE(on_screen("FILE16 "));
    EXPECT_FALSE(on_screen("FILE17"));
    EXPECT_EQ(video_text(0, 2, 0, 20), "VOLUME LABEL: KOV_C ");
    EXPECT_EQ(run_mode.escape_flag, 1);  // the menu skips its closing pause
}

TEST_F(CatalogPaging, FourFailedDirectoriesReturnToTheMenu) {
    // F5 is pressed once only: after a failure the directory question is repeated without going
    // back to the menu.
    std::vector<int> codes = fkey(5);
    // This test writes no KOVYUF.DIR, so each "." fails. The fourth failure ends the dialog with
    // -1, and used_up confirms that all four answers were read.
    for (int i = 0; i < 4; ++i) {
        for (int c : typed(".\n")) { codes.push_back(c); }
    }
    key_script keys(codes);
    EXPECT_EQ(catalog_menu(catalog_walk::listing, catalog_source::directory, output, selected_drive), -1);
    EXPECT_TRUE(keys.used_up());
    EXPECT_TRUE(on_screen("Sorry, after 4 failures returning to the main menu."));
}

}  // namespace
}  // namespace kov
