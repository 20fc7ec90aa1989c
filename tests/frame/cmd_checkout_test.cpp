// CHECKOUT / CO from the command line: arguments, options, exit codes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "exchange/check_out_fixture.h"
#include "frame/command_line.h"
#include "platform/screen/console.h"
#include "support/test_machine.h"
#include "support/yuf_image.h"
#include "volume/yuf_volume.h"

namespace kov {
namespace {

using namespace kov::testing;
namespace fs = std::filesystem;

// Checks KOV files out of a small subsystem directory called work and compares the exported bytes,
// the remaining files and the directory file with what was there before. The rule under test is
// that the file and its entry leave the subsystem unless S is given, in which case both stay byte
// for byte the same. A command that fails must change nothing. Most tests call run_command_line
// directly on a fresh test_machine; the last one starts the real program through the shell to see
// its exit status.
const std::vector<std::uint8_t> myprog_data = ascii_file({"first line", "", "last"});

// Builds the usual subsystem with one ASCII file, MYPROG, as entry 0. The result comes from
// make_subsystem and serves as the earlier state of KOVYUF.DIR, so a test can show that the
// directory was not touched.
std::vector<std::uint8_t> make_work(const test_machine& m) {
    return make_subsystem(m, "work", {{{"MYPROG", type_ascii, 1}, "MYPROG", myprog_data}},
                          {{0, {"MYPROG", 0}}});
}

// With no destination and no options the text is converted, written beside the source as
// MYPROG.TXT and then removed from the subsystem. The empty middle line must come out as a CR LF
// of its own.
TEST(CheckOutCommand, ConvertsAndPurgesByDefault) {
    test_machine m;
    make_work(m);
    output_capture capture;
    EXPECT_EQ(run_command_line({"kov", "co", "work", "MYPROG"}), 0) << capture.err();
    EXPECT_EQ(read_bytes(m.path("work/MYPROG.TXT")), bytes_of("first line\r\n\r\nlast\r\n"));
    EXPECT_FALSE(fs::exists(m.path("work/MYPROG")));
    const std::vector<std::uint8_t> after = read_bytes(m.path("work/KOVYUF.DIR"));
    const std::vector<std::uint8_t> slot = slot_bytes(after, 0);
    // The type is a 16-bit word at byte 10 of the entry, high byte first. Purging marks the entry
    // through this word and leaves the slot in its place.
    EXPECT_EQ(testing::load_be16(&slot[10]), type_purged);
    // Purging has to clear this 16-byte record together with the entry; marking the type alone is
    // not enough.
    EXPECT_EQ(record_bytes(after, 2, 0), std::vector<std::uint8_t>(16, 0));
    // The directory file has to be rewritten for the purge, and it must be read-only again
    // afterwards.
    EXPECT_TRUE(is_readonly(m.path("work/KOVYUF.DIR")));
    EXPECT_EQ(capture.err(), "");
}

// N and S share one option word here. N leaves the bytes unconverted and gives the name MYPROGA in
// place of MYPROG.TXT, and S keeps the original, so the source file and the directory must equal
// their earlier contents.
TEST(CheckOutCommand, NoConversionAndKeepToAnotherDrive) {
    test_machine m;
    fs::create_directories(m.path("floppy"));
    m.map('A', "floppy");
    const std::vector<std::uint8_t> before = make_work(m);
    output_capture capture;
    EXPECT_EQ(run_command_line({"kov", "CO", "work", "MYPROG", "A:\\", "/NS"}), 0) << capture.err();
    EXPECT_EQ(read_bytes(m.path("floppy/MYPROGA")), myprog_data);
    EXPECT_EQ(read_bytes(m.path("work/MYPROG")), myprog_data);
    EXPECT_TRUE(is_readonly(m.path("work/MYPROG")));
    EXPECT_EQ(read_bytes(m.path("work/KOVYUF.DIR")), before);
}

TEST(CheckOutCommand, TheSourceDirectoryUnderAnotherSpellingIsTheSource) {
    // "WORK" finds "work" when no "WORK" exists: a destination that is the
    // source directory under another spelling is the source's, so named.
    test_machine m;
    make_work(m);
    output_capture capture;
    EXPECT_EQ(run_command_line({"kov", "co", "work", "MYPROG", "WORK\\"}), 0) << capture.err();
    EXPECT_NE(capture.out().find("Destination DOS file: work\\MYPROG.TXT\n"), std::string::npos) << capture.out();
    EXPECT_EQ(read_bytes(m.path("work/MYPROG.TXT")), bytes_of("first line\r\n\r\nlast\r\n"));
}

TEST(CheckOutCommand, TheKeepOptionHoldsForEveryType) {
    // S keeps the file and its entry whatever its type; without it the file
    // leaves the subsystem.
    struct keep_case { std::uint16_t type; std::vector<std::string> tail; std::string exported; bool kept; };
    // The expected names show the letter added for the type: P, B, D or S. A type_systm file gets
    // none when it goes to A: with -s alone, but becomes MYPROGS when /NS exports it into its own
    // directory, where the plain name is already taken by the kept file.
    const std::vector<keep_case> cases = {
        {type_prog, {"A:\\", "/NS"}, "floppy/MYPROGP", true},
        {type_bin, {"A:\\", "/S"}, "floppy/MYPROGB", true},
        {type_systm, {"A:\\", "-s"}, "floppy/MYPROG", true},
        {type_bdat, {"/S"}, "work/MYPROGD", true},
        {type_systm, {"/NS"}, "work/MYPROGS", true},
        {type_prog, {"A:\\", "/N"}, "floppy/MYPROGP", false},
        {type_bin, {}, "work/MYPROGB", false},
    };
    // The same bytes serve for the listed types, and they are expected back unchanged even in the
    // rows without N, since none of these types is text.
    const std::vector<std::uint8_t> data = data_file(1, 0x50);
    for (const keep_case& c : cases) {
        test_machine m;
        fs::create_directories(m.path("floppy"));
        m.map('A', "floppy");
        const std::vector<std::uint8_t> before =
            make_subsystem(m, "work", {{{"MYPROG", c.type, 1}, "MYPROG", data}}, {{0, {"MYPROG", 0}}});
        std::vector<std::string> args = {"kov", "CO", "work", "MYPROG"};
        // The last row has no further words, so nothing is inserted and the destination is the
        // source directory.
        args.insert(args.end(), c.tail.begin(), c.tail.end());
        output_capture capture;
        EXPECT_EQ(run_command_line(args), 0) << c.exported << capture.err();
        EXPECT_EQ(read_bytes(m.path(c.exported)), data) << c.exported;
        if (c.kept) {
            EXPECT_EQ(read_bytes(m.path("work/MYPROG")), data) << c.exported;
            EXPECT_TRUE(is_readonly(m.path("work/MYPROG"))) << c.exported;
            EXPECT_EQ(read_bytes(m.path("work/KOVYUF.DIR")), before) << c.exported;
        } else {
            EXPECT_FALSE(fs::exists(m.path("work/MYPROG"))) << c.exported;
            // Byte 11 is the low half of the type word that starts at byte 10. It must be zero
            // after the purge, whichever type the entry had.
            EXPECT_EQ(slot_bytes(read_bytes(m.path("work/KOVYUF.DIR")), 0)[11], 0x00) << c.exported;
        }
    }
}

// The cases cover a missing name, an unknown name, an empty file and a destination in a missing
// directory. They end with exit code 1 and leave MYPROG and its read-only directory as they were.
TEST(CheckOutCommand, FailuresExitWithOne) {
    struct failure_case { std::vector<std::string> args; std::string message; };
    // An unknown name is reported padded to the ten characters of a directory name, so NOSUCH is
    // followed by four blanks before the full stop.
    const std::vector<failure_case> cases = {
        {{"kov", "CO", "work"},
         "Missing parameter!\nCO needs a KOV file name after work. Usage: kov CHECKOUT|CO dir name [dest] [/N] [/S]\n"},
        {{"kov", "CO", "work", "NOSUCH"}, "Cannot find NOSUCH    .\n"},
        {{"kov", "CHECKOUT", "work\\", "EMPTY"}, "The file size is 0!\n"},
        {{"kov", "CO", "work", "MYPROG", "nodir\\x.txt"}, "Invalid pathname.\nThere is no directory nodir.\n"},
    };
    for (const failure_case& c : cases) {
        test_machine m;
        // EMPTY has a valid entry but no bytes in its file, so the command finds the name and must
        // then stop at the size.
        make_subsystem(m, "work", {{{"MYPROG", type_ascii, 1}, "MYPROG", myprog_data}, {{"EMPTY", type_bin, 1}, "EMPTY", {}}});
        output_capture capture;
        EXPECT_EQ(run_command_line(c.args), 1) << c.args.back();
        EXPECT_EQ(capture.err(), c.message) << c.args.back();
        EXPECT_EQ(read_bytes(m.path("work/MYPROG")), myprog_data);
        EXPECT_TRUE(is_readonly(m.path("work/KOVYUF.DIR")));
    }
}

// Runs two commands on one subsystem. The second can succeed only if the refused first one left
// MYPROG and its entry in place.
TEST(CheckOutCommand, OptionLettersAnyCaseAndNoWordIgnored) {
    test_machine m;
    fs::create_directories(m.path("out"));
    make_work(m);
    output_capture capture;
    // A word after the destination makes it a KOV name, and junk the
    // destination, which is no directory: refused, nothing done.
    EXPECT_EQ(run_command_line({"kov", "CO", "work", "MYPROG", "out", "/nq", "junk", "/S"}), 1);
    EXPECT_EQ(capture.err(), "Invalid parameter value!\nWith 2 KOV names the destination junk must be a directory. "
                             "Usage: kov CHECKOUT|CO dir name [dest] [/N] [/S]\n");
    EXPECT_FALSE(fs::exists(m.path("out/MYPROGA")));
    EXPECT_EQ(read_bytes(m.path("work/MYPROG")), myprog_data);
    // The captured text adds up over several commands, so it is emptied here to make the final
    // check of standard output speak for the quiet run alone.
    capture.clear();
    // /nq: unchanged, quiet.
    EXPECT_EQ(run_command_line({"kov", "CO", "work", "MYPROG", "out", "/nq"}), 0) << capture.err();
    EXPECT_EQ(read_bytes(m.path("out/MYPROGA")), myprog_data);
    // The letters n and q do not include s, so the file is still removed from the subsystem.
    EXPECT_FALSE(fs::exists(m.path("work/MYPROG")));
    EXPECT_EQ(capture.out(), "");
}

// A type_bin file checked out into its own directory is renamed from ABC to ABCB. The rename is
// made to fail, and the exit status, the message and the untouched subsystem are checked.
TEST(CheckOutCommand, TheProgramExitsWithOneWhenTheRenameFails) {
    test_machine m;
    const std::vector<std::uint8_t> before = make_subsystem(m, "work", {{{"ABC", type_bin, 1}, "ABC", data_file(1, 9)}});
    // ABCB is the name ABC with the letter for type_bin. A file already standing there blocks the
    // rename.
    write_text_file(m.path("work/ABCB"), "in the way");
    // KOV_BINARY sits between two string literals and is joined to them by the compiler, so it
    // must itself be defined as a string literal.
    const std::string command = "cd '" + m.root().string() + "' && '" KOV_BINARY "' CO work ABC >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    // WEXITSTATUS has a meaning only after a normal exit, so the test stops here if the program
    // was ended by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream err(m.path("err.txt"));
    const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "File work\\ABC cannot be renamed to work\\ABCB.\n");
    EXPECT_EQ(read_bytes(m.path("work/ABC")), data_file(1, 9));
    // Unchanged: the file is still the KOV file's, under its entry.
    EXPECT_TRUE(is_readonly(m.path("work/ABC")));
    EXPECT_EQ(read_bytes(m.path("work/KOVYUF.DIR")), before);
}

}  // namespace
}  // namespace kov
