// Check-out: destination naming, the same-directory rename, conversion, the
// purge of the entry, and the failures, run as the command line runs them.
#include "exchange/check_out.h"
#include "exchange/checkout_dialog.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "exchange/check_out_fixture.h"
#include "platform/dos/injected_faults.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/video.h"
#include "ui/operation_status.h"
#include "ui/process_state.h"
#include "subsystem/dos_names.h"
#include "support/test_machine.h"
#include "support/yuf_image.h"
#include "volume/yuf_volume.h"
#include "ui/output_record.h"

namespace kov {
namespace {

using namespace kov::testing;
namespace fs = std::filesystem;

// Shared by the BIN, BDAT and SYSTM cases. It is const, so the bytes a case stores and the bytes
// it later expects in the exported file are the same.
const std::vector<std::uint8_t> bin_data = data_file(1, 0x41);

// Gives the DOS name a KOV name leads to when no record names another. The name is first brought
// to the directory's ten characters: ABCDEFGHIJ becomes ABCDEFGH.IJ, while ABC stays ABC. Cases
// use the result both to store the data and to check that it is gone afterwards.
std::string plain_dos_name(std::string name) {
    name.resize(10, ' ');
    return dos_base_name(name);
}

// A KOV name as the directory holds it: blank-padded to 10.
std::string padded(std::string name) {
    // resize cuts as well as pads, so a name longer than ten characters would lose its tail here.
    name.resize(10, ' ');
    return name;
}

// A check-out with the answers a command line gives: 0 done, -1 not.
int batch_check_out(const std::string& directory, const std::string& name, const std::string& destination = "\r",
                    int convert = 1, int keep = 0) {
    // output is a global that outlives this call. The flag has to be set before output is assigned
    // to request.policy below, or the request would carry the old setting.
    output.batch = true;
    console_set_screen(false);
    check_out_request request;
    request.source_dir = directory;
    // The last argument says whether to purge the source, the opposite of keep, hence the
    // comparison with 0. The defaults therefore convert where the type allows it and purge the
    // entry.
    request.answers = given_check_out_answers(name, destination, convert != 0, keep == 0);
    request.policy = output;
    // left and failed both become -1. A case that must tell them apart calls check_out_file
    // itself, as the CheckOutCore tests do.
    return check_out_file(request) == operation_end::done ? 0 : -1;
}

// ---- naming helpers -------------------------------------------------------

TEST(CheckOutNames, SuffixLettersAndTextNames) {
    // The letter goes at the end of the base while that has fewer than 8 characters, otherwise at
    // the end of the extension while that has fewer than 3. OUT.DAT becomes OUTB.DAT; ABCDEFGH has
    // a full base, so the letter opens an extension and gives ABCDEFGH.B. A type without a letter
    // of its own gets X.
    struct suffix_case { std::string name; std::uint16_t type; std::string expected; };
    // An expected name equal to the name: no room left for a letter.
    const std::vector<suffix_case> suffixes = {
        {"ABCDEFGH", type_bin, "ABCDEFGH.B"}, {"ABC", type_ascii, "ABCA"},
        {"ABCDEFGH.IJ", type_bdat, "ABCDEFGH.IJD"}, {"ABCDEFGH.B", type_bin, "ABCDEFGH.BB"},
        {"OUT.DAT", type_bin, "OUTB.DAT"}, {"MEMO.TXT", type_ascii, "MEMOA.TXT"},
        {"ABCDEFG.TXT", type_text, "ABCDEFGT.TXT"}, {"ABCDEFGH.TXT", type_ascii, "ABCDEFGH.TXT"},
        {"ABCDEFGH.BBB", type_bin, "ABCDEFGH.BBB"}, {"X", type_code, "XC"}, {"X", type_data, "XD"},
        {"X", type_prog, "XP"}, {"X", type_systm, "XS"}, {"X", type_text, "XT"}, {"X", type_morvo, "XU"},
        {"X", 0x1234, "XX"},
    };
    // add_suffix_letter edits its argument in place, so each case works on a copy. It returns true
    // just when a letter was added, and the name must stay as it was when it returns false.
    for (const suffix_case& c : suffixes) {
        std::string name = c.name;
        EXPECT_EQ(add_suffix_letter(name, c.type), c.expected != c.name) << c.name;
        EXPECT_EQ(name, c.expected) << c.name;
    }
    // Letter after letter, every name made is an 8.3 DOS name, until none fits.
    for (const std::string start : {"A", "ABCDEFGH", "MEMO.TXT", "OUT.D", "ABCDEFGH.IJ", "ABC_____._05"}) {
        // From A the loop adds seven letters to fill the base and three for the extension, ten in
        // all. ABC_____._05 is full from the start, so the loop body does not run for it.
        std::string name = start;
        int letters = 0;
        while (add_suffix_letter(name, type_bin)) {
            ++letters;
            const std::size_t dot = name.find('.');
            const std::size_t base = dot == std::string::npos ? name.size() : dot;
            const std::size_t extension = dot == std::string::npos ? 0 : name.size() - dot - 1;
            EXPECT_LE(base, 8u) << start << " -> " << name;
            EXPECT_LE(extension, 3u) << start << " -> " << name;
            EXPECT_EQ(name.find('.', base + 1), std::string::npos) << start << " -> " << name;
            // Ends the loop if letters keep being accepted. The shortest start needs ten, so a
            // correct run stays below this bound. It has to be an ASSERT: an EXPECT would report
            // the error and loop on.
            ASSERT_LT(letters, 12) << start;
        }
        // Eight characters, the dot and three more make 12. Less would mean that the letters
        // stopped while there was still room.
        EXPECT_EQ(name.size(), 12u) << start;  // stops at a full name
    }
    // The text name replaces the extension and does not add to it: IJ is dropped. KOV names that
    // differ only in their ninth and tenth characters therefore lead to the same text name.
    EXPECT_EQ(dos_text_name("ABCDEFGH.IJ"), "ABCDEFGH.TXT");
    EXPECT_EQ(dos_text_name("ABC"), "ABC.TXT");
    EXPECT_EQ(statistics_type_name(type_data), "Data");
    EXPECT_EQ(statistics_type_name(0x0002), "UNKNOWN");
}

// The function changes the path in place and returns the index where the file name starts. In
// c:\work\memo.txt that is 8, after the drive, the first backslash, work and the second backslash.
// The directory part keeps its case.
TEST(CheckOutNames, PathFilePartUpperCasesOnlyTheFileName) {
    std::string path = "c:\\work\\memo.txt";
    EXPECT_EQ(upcase_path_file_part(path), 8u);
    EXPECT_EQ(path, "c:\\work\\MEMO.TXT");
    EXPECT_EQ(path_file_part("a:memo"), "MEMO");
    EXPECT_EQ(path_file_part("memo.txt"), "MEMO.TXT");
    // A path that ends in a separator has no file part; the result is empty, not the name of the
    // last directory.
    EXPECT_EQ(path_file_part("work\\"), "");
    EXPECT_EQ(path_file_part("files/f0.bin"), "F0.BIN");  // slashes separate too
}

TEST(CheckOutNames, ParseDestinationSplitsDirectoryAndFile) {
    test_machine m;
    // The directory must exist before the cases run: "out" without a backslash is read as a
    // directory only because there is one, while new.dat in the same position is taken as a file
    // name.
    fs::create_directories(m.path("out"));
    struct parse_case { std::string text; int result; std::string directory; std::string file; };
    // A directory comes back ready to have a file name appended, so "out" gains its backslash. A
    // bare drive gains none, because C: followed by a name means the drive's current directory.
    // Out\New.Dat keeps the case it was typed in, although the directory is called out. A missing
    // directory, a name ending in a dot and the drive q: are refused.
    const std::vector<parse_case> cases = {
        {"out", 0, "out\\", ""},           {"out\\", 0, "out\\", ""},
        {"c:", 0, "C:", ""},               {"out\\new.dat", 0, "out\\", "new.dat"},
        {"new.dat", 0, "", "new.dat"},     {"c:new.dat", 0, "C:", "new.dat"},
        {"Out\\New.Dat", 0, "Out\\", "New.Dat"},
        {"nodir\\new.dat", -1, "", ""},    {"new.", -1, "", ""},
        {"q:", -1, "", ""},
    };
    for (const parse_case& c : cases) {
        std::string text = c.text;
        // The junk shows that both results are really assigned, also when the right value is
        // empty. After a refusal their contents are left unchecked, so callers have no promise
        // about them.
        std::string directory = "junk";
        std::string file = "junk";
        EXPECT_EQ(parse_destination(text, directory, file), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(directory, c.directory) << c.text;
            EXPECT_EQ(file, c.file) << c.text;
        }
    }
}

// ---- destinations, end to end ---------------------------------------------

struct naming_case {
    // Printed with each failed expectation, since all cases share the same few checks.
    const char* what;
    std::string kov_name;
    std::uint16_t type;
    std::string destination;          // "\r": Enter
    // Passed on to batch_check_out: 0 asks for an ASCII file to be exported unchanged. For the
    // BIN, BDAT and SYSTM cases the bytes come out the same although it is 1.
    int convert;
    std::vector<std::string> present;  // files already there (relative to the root)
    std::string expected;              // the exported file (relative to the root)
};

// Runs each case on a machine of its own and checks the name, the bytes and what became of the old
// files. A default name gets its type letter at once, a typed name only if it is taken, and SYSTM
// gets none. With ABCDEFGH.B and ABCDEFGH.BB present in out, the letter is repeated until
// ABCDEFGH.BBB is free. Looking for a taken name ignores case, so OUT.DAT blocks out.dat.
TEST(CheckOutNaming, DestinationNamesAndSuffixLetters) {
    const std::vector<naming_case> cases = {
        {"BIN in its own directory", "ABCDEFGH", type_bin, "\r", 1, {}, "work/ABCDEFGH.B"},
        {"ASCII unchanged, short name", "ABC", type_ascii, "\r", 0, {}, "work/ABCA"},
        {"BDAT with a ten-character name", "ABCDEFGHIJ", type_bdat, "\r", 1, {}, "work/ABCDEFGH.IJD"},
        {"other directory", "ABCDEFGH", type_bin, "out", 1, {}, "out/ABCDEFGH.B"},
        {"letter repeated once", "ABCDEFGH", type_bin, "out", 1, {"out/ABCDEFGH.B"}, "out/ABCDEFGH.BB"},
        {"letter repeated twice", "ABCDEFGH", type_bin, "out\\", 1, {"out/ABCDEFGH.B", "out/ABCDEFGH.BB"},
         "out/ABCDEFGH.BBB"},
        {"typed name, made as typed", "ABC", type_bin, "out\\out.dat", 1, {}, "out/out.dat"},
        {"typed name present", "ABC", type_bin, "out\\out.dat", 1, {"out/out.dat"}, "out/outB.dat"},
        {"typed name present in another case", "ABC", type_bin, "out\\out.dat", 1, {"out/OUT.DAT"},
         "out/outB.dat"},
        {"full extension: letter before it", "ABC", type_bin, "out\\memo.txt", 1,
         {"out/memo.txt", "out/memoB.txt"}, "out/memoBB.txt"},
        {"SYSTM through a link to its own directory", "ABC", type_systm, "wlink", 1, {}, "work/ABC"},
        {"bare file name: the source directory", "ABC", type_bin, "out.dat", 1, {}, "work/out.dat"},
        {"A: is A:'s current directory", "ABC", type_bin, "A:", 1, {}, "floppy/sub/ABCB"},
        {"SYSTM keeps its DOS name", "ABC", type_systm, "\r", 1, {}, "work/ABC"},
    };
    for (const naming_case& c : cases) {
        test_machine m;
        fs::create_directories(m.path("out"));
        fs::create_directories(m.path("floppy/sub"));
        m.map('A', "floppy");
        // Moves drive A: to its subdirectory, so that the destination "A:" must lead to floppy/sub
        // and not to the drive's root.
        ASSERT_TRUE(dos_change_dir("A:\\SUB"));
        // The link's target is relative to the directory that holds the link, so it points to work
        // beside it. work does not exist yet; a symbolic link may be made before its target, and
        // make_subsystem creates the directory below. The SYSTM case then reaches its own
        // directory under another spelling.
        fs::create_directory_symlink("work", m.path("wlink"));
        const std::string dos_name = plain_dos_name(c.kov_name);
        make_subsystem(m, "work", {{{c.kov_name, c.type, 1}, dos_name, bin_data}});
        // The files in the way hold "old", which differs from bin_data, so an overwritten one
        // shows up in the comparison further down.
        for (const std::string& p : c.present) { write_text_file(m.path(p), "old"); }

        output_capture capture;
        EXPECT_EQ(batch_check_out("work\\", c.kov_name, c.destination, c.convert), 0) << c.what << capture.err();
        EXPECT_EQ(read_bytes(m.path(c.expected)), bin_data) << c.what;
        // make_subsystem stored the source read-only. An export within the same directory renames
        // that very file, so the attribute has to be taken off as part of the check-out.
        EXPECT_FALSE(is_readonly(m.path(c.expected))) << c.what;
        // The SYSTM cases export to the name the data already have. There the file must stay, so
        // its absence is checked only where the two names differ.
        if (c.expected != "work/" + dos_name) { EXPECT_FALSE(fs::exists(m.path("work") / dos_name)) << c.what; }
        for (const std::string& p : c.present) {
            if (p != c.expected) { EXPECT_EQ(read_bytes(m.path(p)), bytes_of("old")) << c.what << p; }
        }
        // The purge writes to KOVYUF.DIR, which was read-only before; it must be read-only again
        // once the check-out is over.
        EXPECT_TRUE(is_readonly(m.path("work/KOVYUF.DIR"))) << c.what;
    }
}

// A converted file takes the extension TXT and no type letter while the name is free. With
// memo.txt present MEMO.TXT counts as taken, so the letter A goes into the base and gives
// MEMOA.TXT. Conversion writes a new file, so here a taken name in the source's own directory
// leads to a letter and not to a refused rename.
TEST(CheckOutNaming, ConvertedAsciiIsNamedAfterThePlainDosName) {
    struct text_case { std::string name, present, expected; };
    for (const auto& [name, present, expected] : std::vector<text_case>{
             {"ABCDEFGHIJ", "", "work/ABCDEFGH.TXT"}, {"ABC", "", "work/ABC.TXT"},
             {"MEMO", "work/memo.txt", "work/MEMOA.TXT"}}) {
        test_machine m;
        // The three lines are stored as length 3, ABC and a padding blank, then length 0, then
        // length 1, Z and a padding blank, then the end mark and filler. The export must drop the
        // lengths, the blanks and the filler, and keep the empty line as a bare CR LF.
        make_subsystem(m, "work", {{{name, type_ascii, 1}, plain_dos_name(name), ascii_file({"ABC", "", "Z"})}});
        if (!present.empty()) { write_text_file(m.path(present), "old"); }
        output_capture capture;
        EXPECT_EQ(batch_check_out("work\\", name), 0) << name;
        EXPECT_EQ(read_bytes(m.path(expected)), bytes_of("ABC\r\n\r\nZ\r\n")) << name;
        EXPECT_FALSE(fs::exists(m.path("work") / plain_dos_name(name))) << name;
    }
}

// Only the KOV name is case-sensitive; DOS names are matched without regard to case. Searching for
// abc therefore fails although the entry ABC and its file exist.
TEST(CheckOutNaming, TheNameIsMatchedExactlyCaseIncluded) {
    test_machine m;
    make_subsystem(m, "work", {{{"ABC", type_bin, 1}, "ABC", bin_data}});
    output_capture capture;
    EXPECT_EQ(batch_check_out("work\\", "abc"), -1);
    // The message shows the name as it was searched for, padded to ten characters, which is why
    // seven blanks stand before the full stop.
    EXPECT_EQ(capture.err(), "Cannot find abc       .\n");
    EXPECT_EQ(read_bytes(m.path("work/ABC")), bin_data);
    EXPECT_TRUE(is_readonly(m.path("work/KOVYUF.DIR")));
}

TEST(CheckOutNaming, DataUnderAGeneratedDosNameIsFoundThroughItsRecord) {
    test_machine m;
    // Slot 1 holds its data in a generated name; the derived name is another file.
    const std::vector<std::uint8_t> decoy = data_file(1, 0x20);
    // Records are keyed by slot. Slot 1 points to ABC_____._01, and only that link leads to the
    // right data: work/ABC, the name derived from the entry, holds the decoy. The decoy's bytes
    // differ from bin_data, so a check-out that skipped the record would export the wrong contents
    // and be noticed.
    make_subsystem(m, "work", {{{"OTHER", type_bin, 1}, "OTHER", decoy}, {{"ABC", type_bin, 1}, "ABC_____._01", bin_data}},
                   {{1, {"ABC_____._01", 1}}});
    write_bytes(m.path("work/ABC"), decoy);
    output_capture capture;
    EXPECT_EQ(batch_check_out("work\\", "ABC", "out.bin"), 0) << capture.err();
    EXPECT_EQ(read_bytes(m.path("work/out.bin")), bin_data);
    // The file that goes is the one the record names. The file under the derived name belongs to
    // no entry and must survive.
    EXPECT_FALSE(fs::exists(m.path("work/ABC_____._01")));
    EXPECT_EQ(read_bytes(m.path("work/ABC")), decoy);
    // Default name: derived from the KOV name, not from the generated one.
    make_subsystem(m, "two", {{{"ABC", type_bin, 1}, "ABC_____._00", bin_data}}, {{0, {"ABC_____._00", 1}}});
    // ABC has a base with room, so the default is ABCB. A default built on the generated name
    // would have put the letter on a full 8.3 name and found no room.
    EXPECT_EQ(batch_check_out("two\\", "ABC"), 0) << capture.err();
    EXPECT_EQ(read_bytes(m.path("two/ABCB")), bin_data);
}

// ---- finding the entry ----------------------------------------------------

// The entry is found past a purged slot and across directory sectors, with
// the place its label gives; a read error in the label or in a directory
// sector up to the entry makes the directory unreadable, never "not there".
TEST(CheckOutFind, TheEntryComesWithItsSlotAndSectorOrTheDirectoryIsUnreadable) {
    test_machine m;
    std::vector<stored_file> files;
    // A purged entry takes up slot 0 but has no data file. With F1 to F7 in slots 1 to 7, MYPROG
    // gets slot 8.
    files.push_back({{"GONE", type_purged, 1}, "", {}});
    for (int k = 1; k < 8; ++k) {
        const std::string name = "F" + std::to_string(k);
        files.push_back({{name, type_bin, 1}, name, bin_data});
    }
    files.push_back({{"MYPROG", type_ascii, 1}, "MYPROG", ascii_file({"hello"})});
    make_subsystem(m, "work", files);
    const std::string wanted = padded("MYPROG");

    // A failed ASSERT leaves the test at once, past the clear_injected_errors at the end of the
    // loop body, so the guard is declared before the first fault is set.
    injected_error_guard guard;
    // Budgets: nothing read, the label cut before its directory fields, the
    // first directory sector cut short, the second (the entry's) cut short.
    for (const long budget : {0L, 10L, 300L, 700L}) {
        SCOPED_TRACE("budget " + std::to_string(budget));
        inject_read_error(m.path("work/KOVYUF.DIR").string(), budget);
        // Each budget gets a newly opened file, opened after the fault has been set, so the count
        // of readable bytes starts afresh for every pass.
        dos_file file(dos_open("work\\KOVYUF.DIR", open_mode::read));
        ASSERT_TRUE(file);
        found_kov_file found;
        EXPECT_EQ(find_kov_file(file.get(), wanted, found), kov_file_unreadable);
        clear_injected_errors();
    }

    dos_file file(dos_open("work\\KOVYUF.DIR", open_mode::read));
    ASSERT_TRUE(file);
    found_kov_file found;
    // A successful search returns the entry's type, which shares the return value with -1 and
    // kov_file_unreadable. Callers must test for those two before they use the result as a type.
    ASSERT_EQ(find_kov_file(file.get(), wanted, found), type_ascii);
    // Slots are counted from 0 and purged ones count too, so the ninth entry is slot 8. It lies in
    // the second of the directory's two sectors, which makes its sector the start of the directory
    // plus one.
    EXPECT_EQ(found.slot, 8u);
    EXPECT_EQ(found.sector, std::uint32_t{fixture_dir_start} + 1);
    EXPECT_EQ(found.dir_start, fixture_dir_start);
    EXPECT_EQ(found.dir_length, 2);
    EXPECT_EQ(std::string(found.entry.begin(), found.entry.begin() + 10), wanted);
    found_kov_file missing;
    // A purged entry keeps its name in the directory, yet a search for that name must not return
    // it. The handle is the one already used for the search above, so find_kov_file cannot depend
    // on a file position fresh from opening.
    EXPECT_EQ(find_kov_file(file.get(), padded("GONE"), missing), -1);
}

// ---- purge ----------------------------------------------------------------

TEST(CheckOutPurge, ConvertAndPurgeMarksTheRightSlotAndClearsItsRecord) {
    test_machine m;
    // The image returned by make_subsystem is the directory as it was before the check-out. The
    // expected slots are taken from it, so the test needs no layout of its own beyond the two
    // bytes a purge clears.
    const std::vector<std::uint8_t> before = make_subsystem(
        m, "work",
        {{{"GONE", type_purged, 1}, "", {}}, {{"KEEP", type_bin, 1}, "KEEP", bin_data},
         {{"MYPROG", type_ascii, 1}, "MYPROG", ascii_file({"hello", "world"})}},
        {{1, {"KEEP", 0}}, {2, {"MYPROG", 0}}});
    output_capture capture;
    EXPECT_EQ(batch_check_out("work\\", "MYPROG"), 0) << capture.err();
    EXPECT_EQ(read_bytes(m.path("work/MYPROG.TXT")), bytes_of("hello\r\nworld\r\n"));
    EXPECT_FALSE(fs::exists(m.path("work/MYPROG")));

    const std::vector<std::uint8_t> after = read_bytes(m.path("work/KOVYUF.DIR"));
    ASSERT_EQ(after.size(), before.size());
    // A purge does not blank the slot. The ten bytes of the name stay, the two bytes after them
    // become 0, and the rest is as before; comparing the whole slot catches a stray write in it.
    std::vector<std::uint8_t> purged = slot_bytes(before, 2);
    purged[10] = 0;
    purged[11] = 0;
    EXPECT_EQ(slot_bytes(after, 2), purged);
    // The slot's record is cleared completely, unlike the slot itself. A record left behind would
    // still tie the slot to a DOS file that no longer exists.
    EXPECT_EQ(record_bytes(after, 2, 2), std::vector<std::uint8_t>(16, 0));
    // Slots 0 and 1 stand before the purged one. A purge that counted only live entries would hit
    // the wrong slot, because slot 0 is already purged.
    EXPECT_EQ(slot_bytes(after, 0), slot_bytes(before, 0));
    EXPECT_EQ(slot_bytes(after, 1), slot_bytes(before, 1));
    EXPECT_EQ(record_bytes(after, 2, 1), plain_record("KEEP"));
    EXPECT_TRUE(is_readonly(m.path("work/KOVYUF.DIR")));
    // The destination is reported with its final name, text extension included. The KOV name
    // appears padded to ten characters, so the blanks inside the quotes are part of the expected
    // text.
    EXPECT_NE(capture.out().find("Exporting KOV file: \"MYPROG    \"\nDestination DOS file: work\\MYPROG.TXT\n"
                                 "Please note the following statistics of the source KOV file.\n"
                                 "File type: ASCII\nFile size: 1 blocks\n"),
              std::string::npos)
        << "[" << capture.out() << "]";
    EXPECT_NE(capture.out().find("The KOV ASCII file MYPROG     has been copied to the DOS text file "
                                 "work\\MYPROG.TXT.\n\"MYPROG    \" has been purged from the KOV file subsystem.\n"
                                 "\nCheck out completed.\n"),
              std::string::npos)
        << "[" << capture.out() << "]";
}

// The last argument of batch_check_out asks to keep the source. The directory must then be
// identical byte for byte, and the data file must still be read-only, since only the copy leaves
// the subsystem.
TEST(CheckOutPurge, KeptSourceStaysReadOnlyInTheSubsystem) {
    test_machine m;
    const std::vector<std::uint8_t> data = ascii_file({"x"});
    const std::vector<std::uint8_t> before = make_subsystem(m, "work", {{{"MYPROG", type_ascii, 1}, "MYPROG", data}});
    output_capture capture;
    EXPECT_EQ(batch_check_out("work\\", "MYPROG", "\r", 1, 1), 0) << capture.err();
    EXPECT_EQ(read_bytes(m.path("work/MYPROG.TXT")), bytes_of("x\r\n"));
    EXPECT_EQ(read_bytes(m.path("work/KOVYUF.DIR")), before);
    EXPECT_TRUE(is_readonly(m.path("work/MYPROG")));
    EXPECT_NE(capture.out().find("\"MYPROG    \" remains in the KOV file subsystem.\n"), std::string::npos);
}

TEST(CheckOutRequest, TakesItsDirectoryNameDestinationAndOptionsAsGiven) {
    test_machine m;
    const std::vector<std::uint8_t> before =
        make_subsystem(m, "work", {{{"MYPROG", type_ascii, 1}, "MYPROG", ascii_file({"hi"})}});
    fs::create_directories(m.path("out"));
    // The request is built by hand here, not through batch_check_out, so the batch flag and the
    // screen have to be set first, before output is assigned to the policy.
    output.batch = true;
    console_set_screen(false);
    output_capture capture;
    check_out_request request;
    request.source_dir = "work\\";
    // true asks for the conversion, false keeps the source. The destination is only a directory,
    // so the file is named MYPROG.TXT after the entry.
    request.answers = given_check_out_answers("MYPROG", "out\\", true, false);
    request.policy = output;
    EXPECT_EQ(check_out_file(request), operation_end::done) << capture.err();
    EXPECT_EQ(read_bytes(m.path("out/MYPROG.TXT")), bytes_of("hi\r\n"));
    EXPECT_EQ(read_bytes(m.path("work/KOVYUF.DIR")), before);  // kept
    // Nothing came from the presets.
    EXPECT_EQ(presets.source_dir, "");
    EXPECT_EQ(presets.kov_name, "");
}

// ---- failures and their mends -----------------------------------------------

// A taken name with no room for another letter is never overwritten: the
// check-out is refused and the file in the way is kept as it was.
TEST(CheckOutFailures, ATakenNameWithoutRoomForALetterIsKept) {
    // The first case uses up the letters: B, BB and BBB are all taken. The second starts with a
    // full 8.3 name, so not even one letter fits. In the third the base already has 15 characters
    // and the extension 3, so neither part can grow.
    struct kept_case { const char* what; std::string kov_name; std::string destination; std::vector<std::string> present; std::string message; };
    const std::vector<kept_case> cases = {
        {"twelve characters", "ABCDEFGH", "out", {"out/ABCDEFGH.B", "out/ABCDEFGH.BB", "out/ABCDEFGH.BBB"},
         "Cannot create out\\ABCDEFGH.BBB.\nThe file exists and is kept: its name has no room for another letter. "
         "Nothing was changed.\n"},
        {"full 8.3 name", "ABC", "out\\abcdefgh.txt", {"out/abcdefgh.txt"},
         "Cannot create out\\abcdefgh.txt.\nThe file exists and is kept: its name has no room for another letter. "
         "Nothing was changed.\n"},
        {"a name longer than DOS allows", "ABC", "out\\important_notes.txt", {"out/important_notes.txt"},
         "Cannot create out\\important_notes.txt.\nThe file exists and is kept: its name has no room for another "
         "letter. Nothing was changed.\n"},
    };
    for (const kept_case& c : cases) {
        test_machine m;
        fs::create_directories(m.path("out"));
        const std::string dos_name = plain_dos_name(c.kov_name);
        const std::vector<std::uint8_t> before = make_subsystem(m, "work", {{{c.kov_name, type_bin, 1}, dos_name, bin_data}});
        for (const std::string& p : c.present) { write_text_file(m.path(p), "old"); }
        output_capture capture;
        EXPECT_EQ(batch_check_out("work\\", c.kov_name, c.destination, 1), -1) << c.what;
        // The whole error text is compared, so an extra line would fail as well. The message names
        // the last name tried, ABCDEFGH.BBB in the first case, not the one the search began with.
        EXPECT_EQ(capture.err(), c.message) << c.what;
        for (const std::string& p : c.present) { EXPECT_EQ(read_bytes(m.path(p)), bytes_of("old")) << c.what << p; }
        // The refusal has to come before the purge: the source, its entry and its record must be
        // exactly as stored.
        EXPECT_EQ(read_bytes(m.path("work") / dos_name), bin_data) << c.what;
        EXPECT_EQ(read_bytes(m.path("work/KOVYUF.DIR")), before) << c.what;
    }
}

TEST(CheckOutFailures, EachFailureHasItsMessageAndLeavesTheSubsystemAtRest) {
    struct failure_case { const char* what; std::string directory; std::string name; std::string destination; std::string message; };
    // The cases fail at successive steps: opening the directory, finding the entry, opening its
    // data, checking their size, and reading the destination. A failure at one step must not let a
    // later one run, and the message tells which step it was.
    const std::vector<failure_case> cases = {
        {"no subsystem", "none\\", "ABC", "\r", "Cannot access none\\KOVYUF.DIR! Is this disc write-protected?\n"
         "There is no KOVYUF.DIR in none\\: it is not a KOV directory.\n"},
        {"missing name", "work\\", "MYPROG", "\r", "Cannot find MYPROG    .\n"},
        {"missing DOS file", "work\\", "LOST", "\r", "Cannot access \"work\\LOST\".\n"},
        {"empty DOS file", "work\\", "EMPTY", "\r", "The file size is 0!\n"},
        {"bad destination", "work\\", "ABC", "nodir\\x",
         "Invalid pathname.\nThere is no directory nodir.\n"},
    };
    for (const failure_case& c : cases) {
        test_machine m;
        // none exists but holds no KOVYUF.DIR, so the first case fails for want of that file and
        // not for want of the directory.
        fs::create_directories(m.path("none"));
        // LOST has an entry but an empty DOS name, so make_subsystem writes no file for it. EMPTY
        // does get a file, of zero length. The two must end in different messages.
        const std::vector<std::uint8_t> before = make_subsystem(
            m, "work", {{{"ABC", type_bin, 1}, "ABC", bin_data}, {{"LOST", type_bin, 1}, "", {}},
                        {{"EMPTY", type_bin, 1}, "EMPTY", {}}});
        output_capture capture;
        EXPECT_EQ(batch_check_out(c.directory, c.name, c.destination), -1) << c.what;
        EXPECT_EQ(capture.err(), c.message) << c.what;
        EXPECT_EQ(read_bytes(m.path("work/KOVYUF.DIR")), before) << c.what;
        EXPECT_TRUE(is_readonly(m.path("work/KOVYUF.DIR"))) << c.what;
        EXPECT_EQ(read_bytes(m.path("work/ABC")), bin_data) << c.what;
    }
}

// Without conversion, and with the source purged, an export into the source's own directory is a
// rename of the data file. Such a rename is refused when the name is taken, where an export to
// another directory would try a further letter: ABCB in the way does not lead to ABCBB.
TEST(CheckOutFailures, ATakenNewNameInItsOwnDirectoryLeavesTheFileInTheSubsystem) {
    struct taken_case { const char* what; std::string destination; std::string in_the_way; std::string message; };
    // "abc" matches the source ABC because DOS names ignore case, so the typed name counts as
    // taken by the file itself. in_the_way is empty there, as no other file is needed.
    const std::vector<taken_case> cases = {
        {"default name taken by a file", "\r", "work/ABCB", "File work\\ABC cannot be renamed to work\\ABCB.\n"},
        {"default name taken by a directory", "\r", "work/ABCB/", "File work\\ABC cannot be renamed to work\\ABCB.\n"},
        {"typed name taken", "new.bin", "work/new.bin", "File work\\ABC cannot be renamed to work\\new.bin.\n"},
        {"typed name taken in another case", "new.bin", "work/NEW.BIN",
         "File work\\ABC cannot be renamed to work\\new.bin.\n"},
        {"typed name is the file itself", "abc", "", "File work\\ABC cannot be renamed to work\\abc.\n"},
    };
    for (const taken_case& c : cases) {
        test_machine m;
        const std::vector<std::uint8_t> before = make_subsystem(m, "work", {{{"ABC", type_bin, 1}, "ABC", bin_data}});
        // A trailing slash in in_the_way asks for a directory instead of a file. A name taken by a
        // directory must block the rename just as a file does.
        if (c.in_the_way.ends_with("/")) {
            fs::create_directories(m.path(c.in_the_way));
        } else if (!c.in_the_way.empty()) {
            write_text_file(m.path(c.in_the_way), "someone else's");
        }
        output_capture capture;
        EXPECT_EQ(batch_check_out("work\\", "ABC", c.destination), -1) << c.what;
        EXPECT_EQ(capture.err(), c.message) << c.what;
        EXPECT_EQ(capture.out().find("Check out completed."), std::string::npos) << c.what;
        // Nothing was changed: the file, its entry and its record are all there.
        EXPECT_EQ(read_bytes(m.path("work/ABC")), bin_data) << c.what;
        // The data file must be read-only after the refusal, so an attribute lifted for the rename
        // would have to be put back.
        EXPECT_TRUE(is_readonly(m.path("work/ABC"))) << c.what;
        EXPECT_EQ(read_bytes(m.path("work/KOVYUF.DIR")), before) << c.what;
        EXPECT_TRUE(is_readonly(m.path("work/KOVYUF.DIR"))) << c.what;
        if (!c.in_the_way.empty() && !c.in_the_way.ends_with("/")) {
            EXPECT_EQ(read_bytes(m.path(c.in_the_way)), bytes_of("someone else's")) << c.what;
        }
    }
}

TEST(CheckOutFailures, TheSourceItselfIsNeverOverwritten) {
    // A kept file whose data lie under a full 8.3 name, exported to that name:
    // no letter fits, and the name in the way is the source.
    test_machine m;
    // The record puts the data under ABC_____._00, eight characters and three, so it is full. The
    // typed name below is the same in lower case and must be recognised as this file.
    const std::vector<std::uint8_t> before =
        make_subsystem(m, "work", {{{"ABC", type_bin, 1}, "ABC_____._00", bin_data}}, {{0, {"ABC_____._00", 1}}});
    output_capture capture;
    // The final 1 keeps the source, which makes the export a copy and not a rename. It therefore
    // ends in the message about the missing room for a letter. Opening the destination for writing
    // would have emptied the source before it was read.
    EXPECT_EQ(batch_check_out("work\\", "ABC", "abc_____._00", 1, 1), -1);
    EXPECT_EQ(capture.err(), "Cannot create work\\abc_____._00.\nThe file exists and is kept: its name has no room for "
                             "another letter. Nothing was changed.\n");
    EXPECT_EQ(read_bytes(m.path("work/ABC_____._00")), bin_data);
    EXPECT_EQ(read_bytes(m.path("work/KOVYUF.DIR")), before);
}

// Of the exports into the source's own directory, one that keeps the source unchanged cannot be a
// rename, because both files must exist afterwards. The copy gets the type letter, MYPROGA, and
// carries the raw bytes with the lengths and the filler.
TEST(CheckOutFailures, UnchangedAndKeptInItsOwnDirectoryMakesACopy) {
    test_machine m;
    const std::vector<std::uint8_t> data = ascii_file({"keep me"});
    const std::vector<std::uint8_t> before = make_subsystem(m, "work", {{{"MYPROG", type_ascii, 1}, "MYPROG", data}});
    output_capture capture;
    EXPECT_EQ(batch_check_out("work\\", "MYPROG", "\r", 0, 1), 0) << capture.err();
    EXPECT_EQ(read_bytes(m.path("work/MYPROGA")), data);
    EXPECT_EQ(read_bytes(m.path("work/MYPROG")), data);
    EXPECT_TRUE(is_readonly(m.path("work/MYPROG")));
    EXPECT_EQ(read_bytes(m.path("work/KOVYUF.DIR")), before);
}

// Files of this process cannot grow past `bytes` while it lives; a write
// beyond fails (EFBIG) instead of raising SIGXFSZ.
class file_size_limit {
public:
    // The signal is ignored before the limit is lowered, so there is no moment in which a write
    // could raise SIGXFSZ and end the process. The old handler is kept for the destructor.
    explicit file_size_limit(rlim_t bytes) : old_handler_(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // Only the soft limit goes down. The hard limit stays, because a process without
        // privileges may raise its soft limit again up to the hard one but cannot raise the hard
        // one.
        const rlimit limit{bytes, old_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in the reverse order: the limit is lifted while the signal is still ignored, and only
    // then does the old handler return.
    ~file_size_limit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    // Copying is ruled out because a copy's destructor would restore the process-wide limit and
    // handler while the first object still relies on them.
    file_size_limit(const file_size_limit&) = delete;
    file_size_limit& operator=(const file_size_limit&) = delete;

private:
    // Holds both limits as getrlimit reported them; the constructor takes the hard limit from here
    // and the destructor restores the pair.
    rlimit old_{};
    void (*old_handler_)(int);
};

TEST(CheckOutFailures, AFailedConversionDeletesTheDestinationAndKeepsTheEntry) {
    test_machine m;
    const std::vector<std::uint8_t> data = ascii_file({"text that cannot be written"});
    // The subsystem is written before the limit is in force. The limit covers every regular file
    // the process grows, and neither the directory nor the data file would fit into 4 bytes.
    const std::vector<std::uint8_t> before =
        make_subsystem(m, "work", {{{"ABCDEFGHIJ", type_ascii, 1}, "ABCDEFGH.IJ", data}});
    // The destination cannot grow past 4 bytes: the conversion's writes fail.
    fs::create_directories(m.path("out"));
    output_capture capture;
    {
        // The inner block ends the limit before the checks run, so that whatever they write is not
        // cut off too.
        const file_size_limit limit(4);
        EXPECT_EQ(batch_check_out("work\\", "ABCDEFGHIJ", "out"), -1);
    }
    EXPECT_EQ(capture.err(), "An error has occurred while converting KOV ASCII to DOS text.\n"
                             "Export failed. No new file created.\n");
    // symlink_status does not follow links, so even a dangling link left under the destination's
    // name would count as existing. Nothing at all may remain there, including the first bytes
    // that fitted under the limit.
    EXPECT_FALSE(fs::exists(fs::symlink_status(m.path("out/ABCDEFGH.TXT"))));
    EXPECT_EQ(read_bytes(m.path("work/ABCDEFGH.IJ")), data);
    // The purge comes after the conversion has succeeded. Here it has not, so the entry and its
    // record are unchanged and the file can be checked out again.
    EXPECT_EQ(read_bytes(m.path("work/KOVYUF.DIR")), before);
    EXPECT_TRUE(is_readonly(m.path("work/KOVYUF.DIR")));
}

TEST(CheckOutStatistics, BdatShowsRecordSizeAndHeaderCount) {
    struct bdat_case { std::vector<std::uint8_t> data; std::string count; };
    std::vector<std::uint8_t> header = data_file(2, 0);
    testing::store_bdat_records(header, 1234);
    // The first case has the count 1234 stored in its header, the second is just ten bytes long.
    // Both entries say two sectors, and both outputs show 2 blocks, so the size shown comes from
    // the entry and not from the length of the DOS file.
    for (const bdat_case& c : {bdat_case{header, "1234"}, bdat_case{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "256"}}) {
        test_machine m;
        // The entry's last value is 64 and the output shows a record size of 128: the directory
        // counts in words of two bytes, the display in bytes.
        make_subsystem(m, "work", {{{"DB", type_bdat, 2, 0, 64}, "DB", c.data}});
        output_capture capture;
        EXPECT_EQ(batch_check_out("work\\", "DB", "out.x"), 0) << capture.err();
        EXPECT_NE(capture.out().find("File type: BDAT\nFile size: 2 blocks\nRecord Size: 128\n"
                                     "Number of logical records: " + c.count + ".\n"),
                  std::string::npos)
            << "[" << capture.out() << "]";
        EXPECT_EQ(read_bytes(m.path("work/out.x")), c.data);
    }
}

TEST(CheckOutStatistics, QuietModeShowsNoProgressButErrors) {
    test_machine m;
    make_subsystem(m, "work", {{{"ABC", type_bin, 1}, "ABC", bin_data}});
    // Set before batch_check_out assigns output to the request's policy, so both calls below run
    // quietly.
    output.quiet = true;
    output_capture capture;
    EXPECT_EQ(batch_check_out("work\\", "ABC"), 0);
    EXPECT_EQ(capture.out(), "");
    // The first check-out purged the entry, so the same request now finds no ABC. That provides an
    // error without a second subsystem and shows that quiet mode still prints it.
    EXPECT_EQ(batch_check_out("work\\", "ABC"), -1);
    EXPECT_EQ(capture.err(), "Cannot find ABC       .\n");
}

// ---- interactive ----------------------------------------------------------

TEST(CheckOutDialog, ConvertOptionKeys) {
    // The result is 0 for unchanged, 1 for converted and -1 for leaving. F5 and F6 both convert
    // and differ only in whether the source is deleted.
    struct key_case { int n; int result; int delete_original; };
    for (const key_case c : {key_case{1, 0, 1}, {5, 1, 1}, {6, 1, 0}, {8, -1, 1}}) {
        test_machine m;
        key_script keys(fkey(c.n));
        // 7 is neither of the two answers, so the check below proves that the function sets the
        // flag for each key tried, F8 included.
        int delete_original = 7;
        EXPECT_EQ(ask_convert_option(delete_original), c.result) << c.n;
        EXPECT_EQ(delete_original, c.delete_original) << c.n;
        // The last argument matches the length of the expected text, here 65, so a change in the
        // wording needs a change of the number too.
        EXPECT_EQ(video_text(0, 3, 0, 65), "The source file is an ASCII or TEXT type file.  Your options are:");
        EXPECT_EQ(video_text(0, 7, 0, 23), "(F8) Exit this utility.");
    }
}

TEST(CheckOutDialog, ThreeWrongNamesEndTheOperation) {
    test_machine m;
    make_subsystem(m, "work", {{{"ABC", type_bin, 1}, "ABC", bin_data}});
    // The keys answer the prompts in order: the directory, a wrong name, no to the catalog, a
    // second wrong name, no again, a third wrong name. abc is wrong only by its case. No answer
    // follows the third, since the operation ends there without another offer.
    std::vector<int> script = typed("work\n");
    for (const char* answer : {"abc\n", "n\n", "x\n", "N\n", "abc\n"}) {
        const std::vector<int> more = typed(answer);
        script.insert(script.end(), more.begin(), more.end());
    }
    key_script keys(script);
    output_capture capture;
    EXPECT_EQ(check_out(output), operation_end::failed);
    // Checks both sides of the script: a key left over would mean that a prompt was skipped or the
    // operation ended too early.
    EXPECT_TRUE(keys.used_up());
    EXPECT_EQ(read_bytes(m.path("work/ABC")), bin_data);
    EXPECT_TRUE(is_readonly(m.path("work/KOVYUF.DIR")));
}

TEST(CheckOutDialog, TheCatalogOfferListsAndPausesBeforeTheNextTry) {
    test_machine m;
    make_subsystem(m, "work", {{{"ABC", type_bin, 1}, "ABC", bin_data}});
    // ABC is a BIN file, so no conversion question comes up and the script ends with the Enter
    // that accepts the default destination.
    std::vector<int> script;
    // The x is the key for the pause after the catalog: were it not taken
    // there, the next name would read "xABC" and not be found.
    for (const char* answer : {"work\n", "abc\n", "y\n", "x", "ABC\n", "\n"}) {
        const std::vector<int> more = typed(answer);
        script.insert(script.end(), more.begin(), more.end());
    }
    key_script keys(script);
    output_capture capture;
    EXPECT_EQ(check_out(output), operation_end::done);
    EXPECT_TRUE(keys.used_up());
    EXPECT_EQ(read_bytes(m.path("work/ABCB")), bin_data);
}

TEST(CheckOutDialog, InteractiveConvertAndDelete) {
    test_machine m;
    make_subsystem(m, "work", {{{"ABC", type_ascii, 1}, "ABC", ascii_file({"one", "two"})}});
    std::vector<int> script;
    for (const char* answer : {"work\n", "ABC\n", "\n"}) {
        const std::vector<int> more = typed(answer);
        script.insert(script.end(), more.begin(), more.end());
    }
    // The function key is not text, so it is appended through fkey and not typed. It answers the
    // question that appears because ABC is an ASCII file: F5 converts and deletes the source.
    const std::vector<int> f5 = fkey(5);
    script.insert(script.end(), f5.begin(), f5.end());
    key_script keys(script);
    output_capture capture;
    EXPECT_EQ(check_out(output), operation_end::done);
    EXPECT_TRUE(keys.used_up());
    EXPECT_EQ(read_bytes(m.path("work/ABC.TXT")), bytes_of("one\r\ntwo\r\n"));
    EXPECT_FALSE(fs::exists(m.path("work/ABC")));
}

// On the menu standard output is the screen: a check-out there is refused,
// with nothing changed.
TEST(CheckOutDialog, StandardOutputIsNoDestinationOnTheMenu) {
    test_machine m;
    const std::vector<std::uint8_t> before = make_subsystem(m, "work", {{{"ABC", type_bin, 1}, "ABC", bin_data}});
    std::vector<int> script;
    // The dash is the answer to the destination prompt and stands for standard output.
    for (const char* answer : {"work\n", "ABC\n", "-\n"}) {
        const std::vector<int> more = typed(answer);
        script.insert(script.end(), more.begin(), more.end());
    }
    key_script keys(script);
    output_capture capture;
    EXPECT_EQ(check_out(output), operation_end::failed);
    EXPECT_TRUE(keys.used_up());
    // The refusal is read from the screen, rows 17 and 18, since the menu shows its errors there
    // and not on the error stream.
    EXPECT_EQ(video_text(0, 17, 0, 16), "Cannot create -.");
    EXPECT_EQ(video_text(0, 18, 0, 39), "Standard output holds the menu's screen");
    EXPECT_EQ(capture.out(), "");
    EXPECT_EQ(read_bytes(m.path("work/ABC")), bin_data);
    EXPECT_EQ(read_bytes(m.path("work/KOVYUF.DIR")), before);
    // The dash must not be taken as a file name either.
    EXPECT_FALSE(fs::exists(m.path("-")));
}

// The core asks nothing: the names tried, what follows a name not found,
// the destination and the conversion all come from the answers.
TEST(CheckOutCore, EndsAsItsAnswersSay) {
    // Names the step at which a case breaks off. second_name does not stop anything: it gives a
    // wrong name first and a right one when asked again.
    enum class stop_at { none, name, second_name, not_found, destination, conversion };
    struct answer_case {
        stop_at stop;
        operation_end end;
        int names_asked;
    };
    // An answer withheld ends in left, a search given up ends in failed. Only second_name asks for
    // two names, because only there is a wrong name followed by another try.
    for (const answer_case c : {answer_case{stop_at::none, operation_end::done, 1},
                                {stop_at::name, operation_end::left, 1},
                                {stop_at::second_name, operation_end::done, 2},
                                {stop_at::not_found, operation_end::failed, 1},
                                {stop_at::destination, operation_end::left, 1},
                                {stop_at::conversion, operation_end::left, 1}}) {
        // The enumeration has no text form for the trace, so its number is shown: 0 is none, 5 is
        // conversion.
        SCOPED_TRACE(static_cast<int>(c.stop));
        test_machine m;
        const std::vector<std::uint8_t> before =
            make_subsystem(m, "work", {{{"ABC", type_ascii, 1}, "ABC", ascii_file({"hi"})}});
        output.batch = true;
        console_set_screen(false);
        output_capture capture;
        check_out_request request;
        request.source_dir = "work\\";
        request.policy = output;
        // A full set of answers comes first and single ones are replaced below, so each case
        // differs from a successful check-out in just the step under test.
        request.answers = given_check_out_answers("ABC", "\r", true, true);
        int names_asked = 0;
        // Counts its calls through a reference to names_asked, which lives as long as the request
        // does. An empty optional means that no name was given. XYZ is not in the directory, so
        // the first try fails and not_found below is consulted.
        request.answers.kov_name = [&]() -> std::optional<std::string> {
            ++names_asked;
            if (c.stop == stop_at::name) { return std::nullopt; }
            if (c.stop == stop_at::second_name || c.stop == stop_at::not_found) {
                return names_asked == 1 ? "XYZ" : "ABC";
            }
            return "ABC";
        };
        // Runs only after a name was not found. Attempts are counted from 1, and these cases see
        // just the first. The answer decides whether kov_name is called again or the operation
        // fails.
        request.answers.not_found = [&](int attempt, dos_handle, const std::string& directory) {
            EXPECT_EQ(attempt, 1);
            EXPECT_EQ(directory, "work\\");
            return c.stop == stop_at::not_found ? find_again::stop : find_again::again;
        };
        if (c.stop == stop_at::destination) {
            // The return type is spelled out through the value, since a lambda that returned
            // std::nullopt would yield std::nullopt_t.
            request.answers.destination = [](const std::string&) { return std::optional<std::string>(); };
        }
        if (c.stop == stop_at::conversion) {
            // The argument tells whether the file is of a text type; it must be true here because
            // the entry is ASCII. Withholding the choice must still leave the source in place,
            // although the name and the destination are already known.
            request.answers.conversion = [](bool text_file) {
                EXPECT_TRUE(text_file);
                return std::optional<check_out_choice>();
            };
        }
        EXPECT_EQ(check_out_file(request), c.end) << capture.err();
        EXPECT_EQ(names_asked, c.names_asked);
        if (c.end == operation_end::done) {
            EXPECT_EQ(read_bytes(m.path("work/ABC.TXT")), bytes_of("hi\r\n"));
            EXPECT_FALSE(fs::exists(m.path("work/ABC")));  // purged
        } else {
            // These endings come before any change to the disc, so the directory is identical, the
            // source is present and no half-made text file lies beside it.
            EXPECT_EQ(read_bytes(m.path("work/KOVYUF.DIR")), before);
            EXPECT_TRUE(fs::exists(m.path("work/ABC")));
            EXPECT_FALSE(fs::exists(m.path("work/ABC.TXT")));
        }
    }
}

TEST(CheckOutCore, ARequestWithoutAnswersLeavesAtTheName) {
    test_machine m;
    const std::vector<std::uint8_t> before = make_subsystem(m, "work", {{{"ABC", type_bin, 1}, "ABC", bin_data}});
    output.batch = true;
    console_set_screen(false);
    output_capture capture;
    // The answers stay as a new request has them, with no functions assigned. The name is the
    // first thing asked for, and its absence must end in left, as if the name had been withheld,
    // with no error text.
    check_out_request request;
    request.source_dir = "work\\";
    request.policy = output;
    EXPECT_EQ(check_out_file(request), operation_end::left);
    EXPECT_EQ(capture.err(), "");
    EXPECT_EQ(read_bytes(m.path("work/KOVYUF.DIR")), before);
    EXPECT_TRUE(is_readonly(m.path("work/KOVYUF.DIR")));
}

}  // namespace
}  // namespace kov
