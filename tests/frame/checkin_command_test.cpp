// The CHECKIN / CI command line: argument errors, the type options and their
// parameters, the destination directory, and the Q and W letters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/check_in_fixture.h"
#include "frame/command_line.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "ui/process_state.h"
#include "subsystem/pack_verify_fixture.h"
#include "support/command_run.h"
#include "support/test_machine.h"
#include "support/yuf_image.h"
#include "volume/yuf_volume.h"

namespace kov {
namespace {

using bytes = std::vector<std::uint8_t>;
using testing::directory_view;
using testing::padded;
using testing::pattern;
using testing::read_bytes;
using testing::test_machine;
using testing::write_bytes;
using testing::write_text_file;

// Runs complete CI command lines inside the test process and judges them by exit code, captured
// text and the files left behind. A test_machine supplies the directory tree, an output_capture
// catches both streams, and directory_view reads the KOVYUF.DIR that a check-in wrote. The tables
// hold argument lists with their expected results, and a fresh machine is built for each row so
// that one check-in cannot influence the next. The last test goes further and sends the text back
// out through CO. Captures and key scripts must exist before the command runs, because the command
// reads and writes through them.
#define CI_USAGE ". Usage: kov CHECKIN|CI file [dir] options\n"
// These texts are macros and not constants so that the compiler can join them to the neighbouring
// string literals in the table rows. They repeat the program's wording exactly, blanks and
// brackets included, since the messages are compared whole.
#define TYPES " (/A /B /C /D /DATA /P /S /T /TEXT /U)"
#define NOT_ADDRESS " is not an address: /S takes two hexadecimal addresses, neither of them 0"

// A refused command must give exit code 1, the exact message on the error stream, nothing on
// standard output and no directory file. A new message in the command therefore needs its row
// changed here too.
TEST(CheckInCommand, ArgumentErrorsEndWithExitOne) {
    struct row {
        std::vector<std::string> args;
        std::string err;
    };
    // The first line of a message names the kind of error, and the second, where there is one,
    // names the offending word. The rows also fix how words are assigned: after /D the word x is
    // read as a record size, while after /A the word B is read as a directory.
    const std::vector<row> rows = {
        {{"kov", "CI", "memo.txt"}, "Missing parameter!\nCI needs a type option after memo.txt" TYPES CI_USAGE},
        {{"kov", "CI", "data.bin", "/D", "x"},
         "Invalid parameter value!\nx is not a record size: /D takes a number of bytes, 1 to 65535" CI_USAGE},
        {{"kov", "CI", "data.bin", "/D", "0"},
         "Invalid parameter value!\n0 is not a record size: /D takes a number of bytes, 1 to 65535" CI_USAGE},
        {{"kov", "CI", "prog.sys", "/S", "0", "FFFBCEE2"}, "Invalid parameter value!\n0" NOT_ADDRESS CI_USAGE},
        {{"kov", "CI", "prog.sys", "/S", "FFFBCEE2", "0"}, "Invalid parameter value!\n0" NOT_ADDRESS CI_USAGE},
        {{"kov", "CI", "prog.sys", "/S", "FFFBCEE2"},
         "Missing parameter!\n/S needs a load and an execution address (hexadecimal)" CI_USAGE},
        {{"kov", "CI", "file.x", "c:\\nodir", "/A"}, "Invalid destination directory!\n"},
        {{"kov", "CI", "file.x", "c:\\work"}, "Invalid parameter value!\nCI needs a type option after c:\\work" TYPES CI_USAGE},
        {{"kov", "CI", "file.x", "/Q"}, "File type was not specified!\nCI needs a type option" TYPES CI_USAGE},
        {{"kov", "CI", "file.x", "/X"}, "Invalid parameter value!\n/X is not an option of CI, and the host has no /X" CI_USAGE},
        // A name after the options is the directory.
        {{"kov", "CI", "file.x", "/A", "B"}, "Invalid destination directory!\n"},
        // "/" is the host's root, on no drive here (C: is the test root).
        {{"kov", "CI", "file.x", "/A", "/"},
         "Invalid parameter value!\n/ is on no drive of this machine (--drive C= maps C: elsewhere)" CI_USAGE},
        {{"kov", "CI", "file.x", "/A", "-"}, "Invalid parameter value!\n- is not an option of CI" CI_USAGE},
        // Several names: files, and the last one their directory.
        {{"kov", "CI", "file.x", "work", "/A", "extra"}, "Invalid destination directory!\n"},
        {{"kov", "CI", "missing.txt", "/T"}, "Cannot access missing.txt.\n"},
        {{"kov", "CI", "empty", "/B"}, "The source file is empty.\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args.back());
        test_machine m;
        // With C: on the test root, c:\work is the directory made on the next line and c:\nodir is
        // a missing directory on a known drive. Without the mapping those rows would not test the
        // directory check.
        m.map('C', m.root());
        std::filesystem::create_directories(m.path("work"));
        // The sources memo.txt, data.bin and prog.sys are deliberately absent here. Their rows
        // still expect the parameter message, so the options must be checked before the source
        // file is looked for; file.x exists with one byte, and the next file has none for the
        // empty-source row.
        write_text_file(m.path("file.x"), "x");
        write_text_file(m.path("empty"), "");
        output_capture capture;
        EXPECT_EQ(run_command_line(r.args), 1);
        EXPECT_EQ(capture.err(), r.err);
        EXPECT_EQ(capture.out(), "");
        // Both possible destinations are examined, the current directory and work, because a
        // refusal must come before a new KOVYUF.DIR is created in either.
        EXPECT_FALSE(std::filesystem::exists(m.path("KOVYUF.DIR")));
        EXPECT_FALSE(std::filesystem::exists(m.path("work/KOVYUF.DIR")));
    }
}

// Checks in the same data under each type option and reads entry 0 of the new directory, comparing
// the type word and the six bytes that end the entry.
TEST(CheckInCommand, TypeOptionsAndTheirParameters) {
    struct row {
        std::vector<std::string> options;
        std::uint16_t type;
        bytes fields;  // bytes 26-31 of the entry
    };
    // The last four bytes depend on the type. /S stores its second address, FFFBCEE2, high byte
    // first as FF FB CE E2. /D stores half the record size in bytes: 512 gives 256, which is 01
    // 00, and /D alone gives 00 80, which is 128 and so a record of 256 bytes. The lower-case and
    // dash forms show that neither spelling matters.
    const std::vector<row> rows = {
        {{"/A"}, type_ascii, {0x80, 0x01, 0, 0, 0, 0}},
        {{"-b"}, type_bin, {0x80, 0x01, ' ', ' ', 0, 0}},
        {{"/C"}, type_code, {0x80, 0x01, 0, 0, 0, 0}},
        {{"/data"}, type_data, {0x80, 0x01, 0, 0, 0, 0}},
        {{"/D", "512"}, type_bdat, {0x80, 0x01, ' ', ' ', 0x01, 0x00}},
        {{"/D"}, type_bdat, {0x80, 0x01, ' ', ' ', 0x00, 0x80}},
        {{"/P"}, type_prog, {0x80, 0x01, ' ', ' ', 0, 0}},
        {{"/TEXT"}, type_text, {0x80, 0x01, 0, 0, 0, 0}},
        {{"/U"}, type_morvo, {0x80, 0x01, 0, 0, 0, 0}},
        {{"/S", "1C000", "fffbcee2"}, type_systm, {0x80, 0x01, 0xFF, 0xFB, 0xCE, 0xE2}},
        // Later options override earlier ones.
        {{"/A", "/B"}, type_bin, {0x80, 0x01, ' ', ' ', 0, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.options[0]);
        test_machine m;
        // A BDAT header that fits both record sizes: 3 x 256 or 1 x 512 in 4 sectors.
        bytes data = pattern(1024);
        // The size test comes first so that options[1] is read only when it exists; a row with one
        // option stops there. The row /A /B also has two words, but its second is not 512, so it
        // gets 3 like the others.
        testing::store_bdat_records(data, r.options.size() == 2 && r.options[1] == "512" ? 1 : 3);
        write_bytes(m.path("data.bin"), data);
        std::vector<std::string> args = {"kov", "CI", "data.bin"};
        // The options go in after the file name and in their given order, which keeps a parameter
        // directly behind its option and lets the override row mean what it says.
        args.insert(args.end(), r.options.begin(), r.options.end());
        output_capture capture;
        // This is an assertion and not an expectation because the directory file read next exists
        // only after a successful check-in.
        ASSERT_EQ(run_command_line(args), 0) << capture.err();
        const directory_view dir(m.path("KOVYUF.DIR"));
        EXPECT_EQ(dir.type(0), r.type);
        EXPECT_EQ(dir.tail(0), r.fields);
    }
}

// Checks in over an existing entry of the same name in another directory, with /N giving the name
// and /R allowing the replacement, and verifies that the old entry is reused.
TEST(CheckInCommand, TextIntoAnotherDirectoryReplacingTheOldOne) {
    test_machine m;
    m.map('C', m.root());
    testing::fixture_directory d;
    d.entries = {{"memo", type_text, 1}};
    testing::write_directory_file(m, d, "work");
    write_text_file(m.path("work/MEMO"), "old");
    write_text_file(m.path("memo.txt"), "new text");
    output_capture capture;
    ASSERT_EQ(run_command_line({"kov", "CI", "memo.txt", "c:\\work", "/TEXT", "/Nmemo", "/R"}), 0) << capture.err();
    EXPECT_EQ(capture.out(),
              "The name of the destination file in C:\\work\\KOVYUF.DIR is \"memo      \".\n"
              "Creating/renaming a destination DOS KOV file as \"C:\\work\\MEMO\".\n"
              "File successfully checked in.\n\n");
    // The file holds the eight characters of the new text with the filler that padded adds, so
    // nothing of the old contents remains and no line end is invented for text that had none.
    EXPECT_EQ(read_bytes(m.path("work/MEMO")), padded({'n', 'e', 'w', ' ', 't', 'e', 'x', 't'}));
    // A check-in copies its source: memo.txt must still be there afterwards.
    EXPECT_TRUE(std::filesystem::exists(m.path("memo.txt")));
    const directory_view dir(m.path("work/KOVYUF.DIR"));
    EXPECT_EQ(dir.name(0), "memo      ");  // the name as typed
    EXPECT_EQ(dir.type(0), type_text);
    // The end marker directly behind entry 0 shows that the replacement did not append a second
    // memo entry.
    EXPECT_EQ(dir.type(1), type_end);
}

// The Q and W letters count anywhere inside an option word, so a name given with /N can switch on
// quiet mode or the wait as well as naming the file. Both effects are checked together.
TEST(CheckInCommand, QuietAndWaitLettersInsideAnOption) {
    {
        test_machine m;
        write_text_file(m.path("a.txt"), "a\r\n");
        output_capture capture;
        ASSERT_EQ(run_command_line({"kov", "CI", "a.txt", "/T", "/NQUIT"}), 0) << capture.err();
        EXPECT_EQ(capture.out(), "");  // the Q of QUIT
        EXPECT_EQ(directory_view(m.path("KOVYUF.DIR")).name(0), "QUIT      ");
    }
    {
        test_machine m;
        write_text_file(m.path("a.txt"), "a\r\n");
        output_capture capture;
        // The x has to be read and ignored before Enter ends the wait. The script is set up ahead
        // of the command, which would otherwise find no keys to read.
        key_script keys({'x', key_enter});
        ASSERT_EQ(run_command_line({"kov", "CI", "a.txt", "/T", "/NWORK", "/W"}), 0) << capture.err();
        EXPECT_TRUE(keys.used_up());  // waited for Enter (the W of WORK; /W alone is taken too)
        // Only the beginning is compared, because the messages of the check-in itself follow the
        // prompt.
        EXPECT_TRUE(capture.out().starts_with(
            "Please make sure all disc(s) are in drive.  Hit [Enter] to start.\n"))
            << capture.out();
        EXPECT_EQ(directory_view(m.path("KOVYUF.DIR")).name(0), "WORK      ");
    }
}

TEST(CheckInCommand, TextComesBackLineForLineWithDosLineEnds) {
    // CI /T, then CO: the same lines, every one ended by CR LF.
    struct row {
        const char* what;
        std::string text;
        std::string exported;
    };
    // The rows concentrate on blank lines and on the last line, where a conversion most easily
    // loses something. For example a, LF, LF, b comes back as a, CR LF, CR LF, b, CR LF: the blank
    // line survives and the last line gains the end it lacked.
    const std::vector<row> rows = {
        {"a blank line of line-feed text", "a\n\nb\n", "a\r\n\r\nb\r\n"},
        {"blank lines only", "\n\n\n", "\r\n\r\n\r\n"},
        {"the demo's introduction",
         "Welcome to the KOV utility demo.\n\nThis text was checked in.\n",
         "Welcome to the KOV utility demo.\r\n\r\nThis text was checked in.\r\n"},
        {"DOS text is unchanged", "a\r\n\r\nb\r\n", "a\r\n\r\nb\r\n"},
        {"a last line without its line end", "a\n\nb", "a\r\n\r\nb\r\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        test_machine m;
        std::filesystem::create_directories(m.path("k"));
        write_text_file(m.path("memo.txt"), r.text);
        // The name is typed in lower case as intro, and the same spelling finds the entry again in
        // the CO line below, yet the exported DOS file is INTRO.TXT.
        ASSERT_EQ(testing::run_clean({"kov", "CI", "memo.txt", "k", "/T", "/Nintro", "/Q"}), 0);
        ASSERT_EQ(testing::run_clean({"kov", "CO", "k", "intro", "/S", "/Q"}), 0);
        // The file is read as bytes so that the carriage returns reach the comparison unchanged.
        const bytes out = read_bytes(m.path("k/INTRO.TXT"));
        EXPECT_EQ(std::string(out.begin(), out.end()), r.exported);
    }
}

}  // namespace
}  // namespace kov
