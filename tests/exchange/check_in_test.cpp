// Check-in over small directories: the five ways the data is placed, the KOV
// names derived, generated and typed, replacing a KOV file, the BDAT check,
// failures after the data was placed, the interactive run, and the round
// trip through check-out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/mount.h>

#include "exchange/check_in.h"
#include "exchange/checkin_dialog.h"
#include "exchange/check_in_fixture.h"
#include "frame/command_line.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/video.h"
#include "ui/operation_status.h"
#include "ui/process_state.h"
#include "subsystem/pack_verify_fixture.h"
#include "support/test_machine.h"
#include "support/yuf_image.h"
#include "volume/yuf_volume.h"
#include "ui/output_record.h"

namespace kov {
namespace {

using bytes = std::vector<std::uint8_t>;
using testing::bytes_of;
using testing::directory_view;
using testing::fixture_directory;
using testing::fixture_entry;
using testing::is_readonly;
using testing::padded;
using testing::pattern;
using testing::plain_record;
using testing::read_bytes;
using testing::set_readonly;
using testing::test_machine;
using testing::write_bytes;
using testing::write_text_file;

// The two rows differ only in bytes 28 and 29, zeros against blanks. directory_view::tail()
// returns these six bytes, so a whole tail can be compared at once and a wrong byte shows beside
// its neighbours.
const bytes no_fields{0x80, 0x01, 0, 0, 0, 0};        // bytes 26-31 of most types
const bytes blank_fields{0x80, 0x01, ' ', ' ', 0, 0};  // BIN, BDAT, PROG from the command line

// Holds one test machine and one capture for a whole test. The tests that loop over rows use plain
// TEST instead and build both inside the loop, because their expectations start from slot 0 and
// from a directory with nothing left over by the row before.
class CheckInTest : public ::testing::Test {
protected:
    // Clears the capture first, so that out() and err() afterwards hold the text of this run
    // alone; a test that runs several commands would otherwise compare against the sum of them.
    // The first argument is the program name, as in a real command line.
    int run(const std::vector<std::string>& args) {
        capture_.clear();
        return run_command_line(args);
    }
    [[nodiscard]] bool exists(const std::string& p) const { return std::filesystem::exists(m_.path(p)); }
    test_machine m_;
    output_capture capture_;
};

// A text line becomes a record: a two-byte length with the high byte first, the characters, and a
// blank after an odd length. "Hello" gives 0, 5, five characters and a blank, 8 bytes; two such
// records and the closing FF FF make 18 bytes, which are filled up to one sector of 256. That is
// why the entry's length is 1.
TEST_F(CheckInTest, TextConvertedInItsOwnDirectory) {
    write_text_file(m_.path("memo.txt"), "Hello\r\nWorld\r\n");
    ASSERT_EQ(run({"kov", "CI", "memo.txt", "/t"}), 0) << capture_.err();
    EXPECT_EQ(capture_.out(),
              "The name of the destination file in .\\KOVYUF.DIR is \"MEMO      \".\n"
              "Creating/renaming a destination DOS KOV file as \".\\MEMO\".\n"
              "File successfully checked in.\n\n");
    EXPECT_EQ(capture_.err(), "");
    EXPECT_EQ(read_bytes(m_.path("MEMO")),
              padded({0, 5, 'H', 'e', 'l', 'l', 'o', ' ', 0, 5, 'W', 'o', 'r', 'l', 'd', ' ', 0xFF, 0xFF}));
    EXPECT_EQ(read_bytes(m_.path("memo.txt")), bytes_of("Hello\r\nWorld\r\n"));  // the text stays

    const directory_view dir(m_.path("KOVYUF.DIR"));
    EXPECT_EQ(dir.name(0), "MEMO      ");
    EXPECT_EQ(dir.type(0), type_ascii);
    EXPECT_EQ(dir.start(0), dir.table_sector());  // the first file of an empty directory
    EXPECT_EQ(dir.length(0), 1u);
    EXPECT_EQ(dir.tail(0), no_fields);
    EXPECT_EQ(dir.type(1), type_end);
    EXPECT_EQ(dir.record(0), plain_record("MEMO"));
    EXPECT_TRUE(is_readonly(m_.path("MEMO")));
    EXPECT_TRUE(is_readonly(m_.path("KOVYUF.DIR")));
}

// The name is taken here by a plain DOS file that has no entry in KOVYUF.DIR. That is a clash to
// get round by generating a name, unlike an existing entry of the same name, which ends the run as
// a duplicate. The files in the way must keep their bytes in every row.
TEST(CheckIn, GeneratedNamesWhenTheDosNameIsTaken) {
    struct row {
        const char* what;
        // The DOS files put in place before the run. The generated KOV name has nine characters,
        // "MEMOTXT_A", and one blank to fill ten; its DOS name is split after the eighth
        // character, which gives "MEMOTXT_.A".
        std::vector<std::string> taken;
        std::string kov_name;  // "" = none left
        std::string dos_name;
    };
    std::vector<std::string> all_taken = {"MEMO"};
    // Takes MEMO and the 24 names from MEMOTXT_.A to MEMOTXT_.X. The loop stops at X because that
    // is the last letter tried; leaving one of these names free would let the run succeed.
    for (char c = 'A'; c <= 'X'; ++c) { all_taken.push_back(std::string("MEMOTXT_.") + c); }
    const std::vector<row> rows = {
        // Generated names are derived without the ".TXT" rule.
        {"MEMO taken", {"MEMO"}, "MEMOTXT_A ", "MEMOTXT_.A"},
        {"MEMO and _A taken", {"MEMO", "MEMOTXT_.A"}, "MEMOTXT_B ", "MEMOTXT_.B"},
        // _Y is built but never tried.
        {"A to X taken", all_taken, "", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        test_machine m;
        write_text_file(m.path("memo.txt"), "x\r\n");
        for (const std::string& t : r.taken) { write_text_file(m.path(t), "plain DOS file"); }
        output_capture capture;
        const int code = run_command_line({"kov", "CI", "memo.txt", "/T"});
        const std::string clash =
            "File .\\MEMO already exists in the destination directory. \n-- Generating a unique name -- \n";
        // Only the start is compared, since a run that finds a name goes on to print more. The
        // message is expected in the last row too: the search is announced before it is known to
        // fail.
        EXPECT_TRUE(capture.out().starts_with(clash)) << capture.out();
        for (const std::string& t : r.taken) { EXPECT_EQ(read_bytes(m.path(t)), bytes_of("plain DOS file")); }
        if (r.kov_name.empty()) {
            EXPECT_EQ(code, 1);
            EXPECT_EQ(capture.err(), "Cannot generate unique destination file name.\n");
            EXPECT_FALSE(std::filesystem::exists(m.path("KOVYUF.DIR")));  // made by this run: removed
            continue;
        }
        EXPECT_EQ(code, 0) << capture.err();
        const directory_view dir(m.path("KOVYUF.DIR"));
        EXPECT_EQ(dir.name(0), r.kov_name);
        EXPECT_EQ(dir.record(0), plain_record(r.dos_name));
        EXPECT_EQ(read_bytes(m.path(r.dos_name)), padded({0, 1, 'x', ' ', 0xFF, 0xFF}));
    }
}

// A file whose bytes need no conversion and which is already in the destination directory is not
// copied: it takes its DOS name and is filled to whole sectors where it stands. In the first row
// "prog1.bin" loses the dot and has its digit replaced, giving PROG_BIN, and its 300 bytes become
// 2 sectors with 212 bytes of FF.
TEST(CheckIn, UnchangedTypeInItsOwnDirectoryIsRenamedAndFilled) {
    struct row {
        std::vector<std::string> args;
        std::string source;
        std::size_t size;
        std::string kov_name;
        std::string dos_name;
        std::uint16_t type;
    };
    const std::vector<row> rows = {
        // Digits of the derived name become "_".
        {{"kov", "CI", "prog1.bin", "/B"}, "prog1.bin", 300, "PROG_BIN  ", "PROG_BIN", type_bin},
        // 600 bytes under a new name: 168 bytes of FF make 3 sectors.
        {{"kov", "CI", "prog.dat", "/P", "/NNEWPROG"}, "prog.dat", 600, "NEWPROG   ", "NEWPROG", type_prog},
        // Already named as its KOV name: only filled.
        {{"kov", "CI", "DATA", "/B"}, "DATA", 256, "DATA      ", "DATA", type_bin},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.source);
        test_machine m;
        const bytes data = pattern(r.size);
        write_bytes(m.path(r.source), data);
        output_capture capture;
        ASSERT_EQ(run_command_line(r.args), 0) << capture.err();
        // The source name may still exist only where it equals the DOS name, as for DATA. In the
        // other rows a source that is still there would mean a copy was made instead of a rename.
        EXPECT_EQ(std::filesystem::exists(m.path(r.source)), r.source == r.dos_name);
        EXPECT_EQ(read_bytes(m.path(r.dos_name)), padded(data));
        EXPECT_TRUE(is_readonly(m.path(r.dos_name)));
        const directory_view dir(m.path("KOVYUF.DIR"));
        EXPECT_EQ(dir.name(0), r.kov_name);
        EXPECT_EQ(dir.type(0), r.type);
        // Rounds up to sectors in the same way as padded(), so the entry and the file agree: 300
        // bytes give 2, 600 give 3, and 256 give 1 with nothing added.
        EXPECT_EQ(dir.length(0), (r.size + 255) / 256);
        EXPECT_EQ(dir.tail(0), blank_fields);
        EXPECT_EQ(dir.record(0), plain_record(r.dos_name));
    }
}

// Two addresses go to two places: the first, 0001C000, into the first four bytes of the file, and
// the second, 0001C010, into the last four bytes of the entry. The test covers a copy from another
// directory and then a change in place, which differ in whether the file is filled.
TEST_F(CheckInTest, SystmFileGetsItsLoadAddress) {
    std::filesystem::create_directories(m_.path("work"));
    const bytes data = pattern(300);
    bytes with_address = data;
    // The address replaces the first four bytes and is not put in front of them, so the file stays
    // at 300 bytes and needs 2 sectors.
    with_address[0] = 0x00;
    with_address[1] = 0x01;
    with_address[2] = 0xC0;
    with_address[3] = 0x00;
    const bytes systm_fields{0x80, 0x01, 0x00, 0x01, 0xC0, 0x10};

    // From another directory: copied, filled; the source stays.
    write_bytes(m_.path("lib/loader"), data);
    write_bytes(m_.path("lib/sysload"), data);
    // "loader" gets SYS_ in front, while "sysload", which begins with SYS already, keeps its name.
    // SYS_LOADER fills all ten characters, so its DOS name is split after the eighth into
    // SYS_LOAD.ER; SYSLOAD fits without a split.
    ASSERT_EQ(run({"kov", "CI", "lib\\loader", "work", "/S", "0001C000", "0001C010"}), 0) << capture_.err();
    ASSERT_EQ(run({"kov", "CI", "lib\\sysload", "work", "/S", "0001C000", "0001C010", "/Q"}), 0) << capture_.err();
    EXPECT_EQ(read_bytes(m_.path("work/SYS_LOAD.ER")), padded(with_address));
    EXPECT_EQ(read_bytes(m_.path("work/SYSLOAD")), padded(with_address));
    // The address must be written into the copy only; the source in lib has to come through both
    // runs unchanged.
    EXPECT_EQ(read_bytes(m_.path("lib/loader")), data);
    directory_view dir(m_.path("work/KOVYUF.DIR"));
    EXPECT_EQ(dir.name(0), "SYS_LOADER");
    EXPECT_EQ(dir.name(1), "SYSLOAD   ");
    EXPECT_EQ(dir.type(0), type_systm);
    EXPECT_EQ(dir.length(0), 2u);
    // The first file's 300 bytes take 2 sectors, so the second starts two further on.
    EXPECT_EQ(dir.start(1), dir.start(0) + 2);
    EXPECT_EQ(dir.tail(0), systm_fields);
    EXPECT_EQ(dir.record(0), plain_record("SYS_LOAD.ER"));

    // In its own directory: the address is written in place, no fill, and
    // the file takes the DOS name of its KOV name so that the entry finds it.
    write_bytes(m_.path("work/loader"), data);
    ASSERT_EQ(run({"kov", "CI", "work\\loader", "/S", "0001C000", "0001C010", "/NSYS_BOOT"}), 0) << capture_.err();
    EXPECT_FALSE(exists("work/loader"));
    // Compared without padded(): the file keeps its 300 bytes here, although its entry counts 2
    // whole sectors.
    EXPECT_EQ(read_bytes(m_.path("work/SYS_BOOT")), with_address);
    EXPECT_TRUE(is_readonly(m_.path("work/SYS_BOOT")));
    // A directory_view holds the bytes read when it was made, so it has to be built again to see
    // the entry added by the last run.
    dir = directory_view(m_.path("work/KOVYUF.DIR"));
    EXPECT_EQ(dir.name(2), "SYS_BOOT  ");
    EXPECT_EQ(dir.length(2), 2u);
    EXPECT_EQ(dir.record(2), plain_record("SYS_BOOT"));
}

// With a name given by /N the KOV name is kept and only the DOS name gives way, the reverse of
// what happens to a derived name. NAME is filled with "_" to eight characters and gets the
// extension _05, which agrees with the entry's slot, the sixth. The start expected, five sectors
// past the first file, is behind the five entries already there.
TEST_F(CheckInTest, TypedNameWhoseDosNameIsTakenKeepsTheName) {
    fixture_directory d;
    d.entries = {{"A"}, {"B"}, {"C"}, {"D"}, {"E"}};
    testing::write_directory_file(m_, d, "work");
    write_text_file(m_.path("work/NAME"), "a plain DOS file");
    write_bytes(m_.path("x.bin"), pattern(10));
    ASSERT_EQ(run({"kov", "CI", "x.bin", "work", "/B", "/NNAME"}), 0) << capture_.err();
    EXPECT_EQ(read_bytes(m_.path("work/NAME")), bytes_of("a plain DOS file"));
    EXPECT_EQ(read_bytes(m_.path("work/NAME____._05")), padded(pattern(10)));
    const directory_view dir(m_.path("work/KOVYUF.DIR"));
    EXPECT_EQ(dir.name(5), "NAME      ");
    EXPECT_EQ(dir.start(5), dir.table_sector() + 5);
    EXPECT_EQ(dir.record(5), plain_record("NAME____._05"));  // stored plain, flag 0
    EXPECT_EQ(dir.type(6), type_end);
}

// OLD has 3 sectors, NEXT1 2 and NEXT2 1, so they start at 0, 3 and 5. With 5 new sectors NEXT1
// has to move to 5 and NEXT2 to 7. With 1 or 3 sectors the old starts still fit and stay, which
// leaves a gap of 2 sectors in the first of these cases.
TEST(CheckIn, ReplacingMovesTheFollowingFilesOnlyWhenItGrows) {
    struct row {
        std::size_t sectors;
        std::vector<std::uint32_t> starts;  // relative to the first file
    };
    for (const row& r : std::vector<row>{{5, {0, 5, 7}}, {1, {0, 3, 5}}, {3, {0, 3, 5}}}) {
        SCOPED_TRACE(r.sectors);
        test_machine m;
        fixture_directory d;
        d.entries = {{"OLD", type_bin, 3}, {"NEXT1", type_bin, 2}, {"NEXT2", type_bin, 1}};
        testing::write_directory_file(m, d, "work");
        // The seed 9 makes the old content differ from the new data from the first byte on, so a
        // file that was not replaced cannot pass the comparison. It is also made read-only, as
        // check-in leaves its files, and the replacement must work in spite of that.
        write_bytes(m.path("work/OLD"), pattern(768, 9));
        set_readonly(m.path("work/OLD"));
        // Ten bytes short of whole sectors: 5 sectors are 1270 bytes, which round up to 5 again,
        // so the fill is tested along with the sector count.
        const bytes data = pattern(r.sectors * 256 - 10);
        write_bytes(m.path("new.bin"), data);
        output_capture capture;
        ASSERT_EQ(run_command_line({"kov", "CI", "new.bin", "work", "/P", "/NOLD", "/R", "/Q"}), 0) << capture.err();
        EXPECT_EQ(capture.out(), "");
        EXPECT_EQ(read_bytes(m.path("work/OLD")), padded(data));
        EXPECT_TRUE(is_readonly(m.path("work/OLD")));
        const directory_view dir(m.path("work/KOVYUF.DIR"));
        const std::uint32_t first = dir.table_sector();
        // The old entry was type_bin; the slot is kept, but its type comes from the new check-in
        // with /P.
        EXPECT_EQ(dir.type(0), type_prog);
        EXPECT_EQ(dir.length(0), r.sectors);
        for (std::uint32_t slot = 0; slot < 3; ++slot) { EXPECT_EQ(dir.start(slot), first + r.starts[slot]); }
        EXPECT_EQ(dir.name(1), "NEXT1     ");
        EXPECT_EQ(dir.type(3), type_end);  // no new entry
        EXPECT_EQ(dir.record(0), plain_record("OLD"));
    }
}

// Here the name is in the directory itself, and without /R the run must stop before it converts or
// places anything. Comparing the whole directory file with its bytes before the run also catches a
// change outside the entry.
TEST_F(CheckInTest, DuplicateNameWithoutReplaceChangesNothing) {
    fixture_directory d;
    d.entries = {{"MEMO", type_ascii, 1}};
    const bytes before = testing::write_directory_file(m_, d);
    write_text_file(m_.path("MEMO.TXT"), "new\r\n");
    EXPECT_EQ(run({"kov", "CI", "MEMO.TXT", "/T"}), 1);
    EXPECT_EQ(capture_.err(), "Duplicate XR BASIC file name: \"MEMO      \"!\n");
    EXPECT_EQ(read_bytes(m_.path("KOVYUF.DIR")), before);
    EXPECT_FALSE(exists("MEMO"));
    EXPECT_TRUE(is_readonly(m_.path("KOVYUF.DIR")));
}

// The check compares sectors, not bytes: the header sector plus the records, rounded up, against
// the file's size rounded up. So 7 records of 100 bytes, 956 in all, are accepted for a file of
// 1000 bytes, as both make 4 sectors.
TEST_F(CheckInTest, BdatHeaderDecidesWhetherTheFileIsTaken) {
    bytes seven = pattern(1000);
    testing::store_bdat_records(seven, 7);
    write_bytes(m_.path("X.DAT"), seven);
    // 256 + 7 x 100 = 956 bytes: 4 sectors, as the file has.
    ASSERT_EQ(run({"kov", "CI", "X.DAT", "/D", "100"}), 0) << capture_.err();
    const directory_view dir(m_.path("KOVYUF.DIR"));
    EXPECT_EQ(dir.type(0), type_bdat);
    EXPECT_EQ(dir.length(0), 4u);
    // The last two bytes hold the record size in words of two bytes: 100 bytes are 50.
    EXPECT_EQ(dir.tail(0), (bytes{0x80, 0x01, ' ', ' ', 0, 50}));
    EXPECT_EQ(read_bytes(m_.path("XDAT")), padded(seven));

    // 9 records need 1156 bytes, 5 sectors against the file's 4.
    bytes nine = pattern(1000);
    testing::store_bdat_records(nine, 9);
    write_bytes(m_.path("other/Y.DAT"), nine);
    EXPECT_EQ(run({"kov", "CI", "other\\Y.DAT", "/D", "100"}), 1);
    EXPECT_EQ(capture_.err(),
              "The record size and number of records do not match the source file size.\n"
              "The source file is corrupt or not a BDAT file.\r\n");
    // The file lies in its own destination directory, where a check-in that goes through would
    // rename and fill it. Finding it whole under its old name shows that the header is checked
    // before that step, and no directory file may be left behind either.
    EXPECT_EQ(read_bytes(m_.path("other/Y.DAT")), nine);
    EXPECT_FALSE(exists("other/KOVYUF.DIR"));

    // Refused as the replacement of a KOV file: the old file stays whole.
    EXPECT_EQ(run({"kov", "CI", "other\\Y.DAT", ".", "/D", "100", "/NXDAT", "/R"}), 1);
    EXPECT_EQ(read_bytes(m_.path("XDAT")), padded(seven));
    EXPECT_EQ(directory_view(m_.path("KOVYUF.DIR")).length(0), 4u);
}

// A small medium of its own as drive D:, to make writes run out of room.
class CheckInFullDisc : public CheckInTest {
protected:
    // Mounting needs rights that a test run may not have, so the tests are skipped where it fails.
    // The 16 KB are four pages of 4 KB, and the tests below count on that when they work out what
    // still fits.
    void SetUp() override {
        medium_ = m_.path("medium");
        std::filesystem::create_directories(medium_);
        if (::mount("tmpfs", medium_.c_str(), "tmpfs", 0, "size=16k") != 0) {
            GTEST_SKIP() << "no small medium can be set up here";
        }
        mounted_ = true;
        m_.map('D', medium_);
    }
    // Runs after a skipped SetUp too, hence the flag: only a medium that was really mounted is
    // unmounted. This happens before the members are destroyed, so the mount is gone by the time
    // the test machine ends.
    void TearDown() override {
        if (mounted_) { ::umount(medium_.c_str()); }
    }
    std::filesystem::path medium_;
    bool mounted_ = false;
};

// An empty line becomes a record of two length bytes, so the 5000 bytes of input grow to at least
// 10000 bytes of output, more than the 8192 that are free. The write fails part of the way
// through, and the run must take back both the partial file and the directory file it had created.
TEST_F(CheckInFullDisc, FailedConversionIsReported) {
    // After the new KOVYUF.DIR 8 KB are free: 5000 carriage returns fit,
    // their 5000 empty records do not.
    write_bytes(m_.path("blank.txt"), bytes(5000, 0x0D));
    EXPECT_EQ(run({"kov", "CI", "blank.txt", "D:\\", "/T"}), 1);
    EXPECT_EQ(capture_.err(), "Copy failed.\n");
    EXPECT_TRUE(capture_.out().find("successfully") == std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(medium_ / "BLANK"));       // the partial file is gone
    EXPECT_FALSE(std::filesystem::exists(medium_ / "KOVYUF.DIR"));  // and so is the empty directory
}

TEST_F(CheckInFullDisc, EntryThatCannotBeWrittenIsReported) {
    // A directory file whose name table lies beyond its end: with the data
    // file in place the medium is full, and the DOS-name record cannot be
    // written.
    fixture_directory d;
    d.dir_length = 14;  // the name table starts at 4096, a page of its own
    bytes image = testing::build_directory_file(d);
    // Cuts the file off after its two leading sectors and 14 directory sectors, 4096 bytes or one
    // page. The record written later at 4096 then needs a new page; had the table been left in the
    // file, its page would exist already and the write would succeed.
    image.resize(16 * 256);
    write_bytes(medium_ / "KOVYUF.DIR", image);
    // One page for the directory and three for this file use up all 16 KB, so the data can be
    // placed and the failure comes only at the directory update. A smaller file would leave a page
    // for the record, and a larger one would fail earlier, during the copy.
    write_bytes(m_.path("big.bin"), pattern(3 * 4096));  // exactly the room left
    EXPECT_EQ(run({"kov", "CI", "big.bin", "D:\\", "/B", "/Q"}), 1);
    EXPECT_EQ(capture_.err(), "Cannot update D:\\KOVYUF.DIR.\n");
    EXPECT_EQ(capture_.out(), "");
}

// Calls the core directly, without a command line. Source, destination, answers and policy all
// come from the request, and the two presets checked at the end must still be empty; a value taken
// from there would let one run affect another.
TEST_F(CheckInTest, ARequestTakesItsSourceDestinationAndAnswersAsGiven) {
    write_bytes(m_.path("in/data.bin"), bytes{1, 2, 3});
    std::filesystem::create_directories(m_.path("out"));
    checkin_request request;
    ASSERT_TRUE(open_checkin_source("in\\data.bin", request.source));
    EXPECT_EQ(request.source.directory, "in\\");
    ASSERT_TRUE(measure_checkin_source(request.source));
    EXPECT_EQ(request.source.size, 3u);
    request.dest_dir = "out\\";
    // The name is given in its full ten characters, padded with blanks, as it will stand in the
    // entry. The final false means that an existing entry of that name would not be replaced.
    request.answers = given_checkin_answers({type_bin, 256, 0, 0}, "REPORT    ", false);
    request.policy = output;
    capture_.clear();
    ASSERT_EQ(check_in_file(request), operation_end::done) << capture_.err();
    EXPECT_EQ(read_bytes(m_.path("out/REPORT")), padded({1, 2, 3}));
    EXPECT_EQ(read_bytes(m_.path("in/data.bin")), (bytes{1, 2, 3}));  // copied, not moved
    const directory_view dir(m_.path("out/KOVYUF.DIR"));
    EXPECT_EQ(dir.name(0), "REPORT    ");
    EXPECT_EQ(dir.type(0), type_bin);
    // Nothing came from the presets.
    EXPECT_EQ(presets.dest_dir, "");
    EXPECT_EQ(presets.source_file, "");
}

TEST_F(CheckInTest, InteractiveRunWithTheDirOffer) {
    write_text_file(m_.path("work/memo.txt"), "one\r\ntwo");
    // These settings are shared by the tests of this program, so they are put back right after the
    // run and before the expectations. A test left in interactive mode would change how the
    // following ones behave.
    output.batch = false;
    console_set_screen(true);
    std::vector<int> keys;
    // The parts follow the order of the questions: a source that does not exist, the offer to list
    // the directory, the source again, the destination, the type and the name. An empty line
    // accepts what is proposed. If a question is added or moved, the later keys answer the wrong
    // one.
    for (const auto& part : {typed("work\\nofile\ny\n"), std::vector<int>{' '},  // DIR, then any key
                             typed("work\\memo.txt\n\n"),                         // same directory
                             fkey(7),                                             // DOS text as ASCII
                             typed("\n")}) {                                      // the derived name
        keys.insert(keys.end(), part.begin(), part.end());
    }
    key_script script(keys);
    const operation_end result = check_in(output);
    console_set_screen(false);
    output.batch = true;
    EXPECT_EQ(result, operation_end::done);
    // Keys left over would mean that a question was not asked, even if the result happened to be
    // right.
    EXPECT_TRUE(script.used_up());
    EXPECT_EQ(video_text(0, 4, 0, 29), "File successfully checked in.");
    EXPECT_EQ(read_bytes(m_.path("work/MEMO")), padded({0, 3, 'o', 'n', 'e', ' ', 0, 3, 't', 'w', 'o', ' ', 0xFF, 0xFF}));
    const directory_view dir(m_.path("work/KOVYUF.DIR"));
    EXPECT_EQ(dir.name(0), "MEMO      ");
    // The record size of every interactive type but BDAT is 256: 128 words.
    EXPECT_EQ(dir.tail(0), (bytes{0x80, 0x01, 0, 0, 0, 128}));
}

// F1 replaces the old file and F8 leaves. The question comes last, after source, directory, type
// and name, because only the final name shows that there is a duplicate. On leaving, the directory
// and the old data file must both be byte for byte as before.
TEST(CheckIn, InteractiveReplaceAsksFirst) {
    for (const int key : {1, 8}) {
        SCOPED_TRACE(key);
        test_machine m;
        fixture_directory d;
        d.entries = {{"MEMO", type_ascii, 1}};
        const bytes before = testing::write_directory_file(m, d);
        write_bytes(m.path("MEMO"), padded({0, 3, 'o', 'l', 'd', ' ', 0xFF, 0xFF}));
        write_text_file(m.path("memo.txt"), "new\r\n");
        output.batch = false;
        key_script script(std::vector<int>{});
        script.add_text("memo.txt\n\n");
        script.add(fkey(7));
        script.add_text("\n");
        script.add(fkey(key));
        const operation_end result = check_in(output);
        output.batch = true;
        EXPECT_TRUE(script.used_up());
        if (key == 8) {
            EXPECT_EQ(result, operation_end::left);
            EXPECT_EQ(read_bytes(m.path("KOVYUF.DIR")), before);
            EXPECT_EQ(read_bytes(m.path("MEMO")), padded({0, 3, 'o', 'l', 'd', ' ', 0xFF, 0xFF}));
            continue;
        }
        EXPECT_EQ(result, operation_end::done);
        EXPECT_EQ(read_bytes(m.path("MEMO")), padded({0, 3, 'n', 'e', 'w', ' ', 0xFF, 0xFF}));
        const directory_view dir(m.path("KOVYUF.DIR"));
        EXPECT_EQ(dir.name(0), "MEMO      ");
        EXPECT_EQ(dir.type(1), type_end);  // replaced, not added
    }
}

// F8 at the type question ends the run at a point where no name is known and nothing has been
// placed. No empty KOVYUF.DIR may remain in a directory that had none, and the source must be
// untouched.
TEST_F(CheckInTest, LeavingAtTheFileTypeRemovesANewDirectoryFile) {
    write_text_file(m_.path("memo.txt"), "one\r\n");
    output.batch = false;
    key_script script(std::vector<int>{});
    script.add_text("memo.txt\n\n");
    script.add(fkey(8));
    EXPECT_EQ(check_in(output), operation_end::left);
    output.batch = true;
    EXPECT_FALSE(exists("KOVYUF.DIR"));
    EXPECT_EQ(read_bytes(m_.path("memo.txt")), bytes_of("one\r\n"));
}

// Runs CI and then CO and compares the result with the source. The lines have many lengths, odd
// and even and also none at all, because the blank added to odd lengths must not come back as part
// of the text.
TEST(CheckIn, TextComesBackByteForByteThroughCheckOut) {
    // CR LF lines up to 1020 characters, every byte value but the line ends.
    std::string text;
    for (int n = 0; n < 300; ++n) {
        // The lengths go 0, 37, 74 and so on to 999 for n = 27, then wrap to 15 for n = 28, and
        // never exceed 1020.
        std::string line(static_cast<std::size_t>((n * 37) % 1021), 'a');
        for (std::size_t i = 0; i < line.size(); ++i) {
            // Steps of 11 have no factor in common with 256, so a line of 256 characters or more
            // runs through every byte value. CR and LF would split the line, and 1A is the DOS
            // end-of-text mark, so these three are replaced.
            char c = static_cast<char>((n + i * 11) % 256);
            if (c == 0x0D || c == 0x0A || c == 0x1A) { c = '.'; }
            line[i] = c;
        }
        text += line + "\r\n";
    }
    for (const bool last_line_end : {true, false}) {
        SCOPED_TRACE(last_line_end);
        test_machine m;
        const std::string source = last_line_end ? text : text + "the last line";
        write_text_file(m.path("src/memo.txt"), source);
        std::filesystem::create_directories(m.path("work"));
        std::filesystem::create_directories(m.path("out"));
        output_capture capture;
        ASSERT_EQ(run_command_line({"kov", "CI", "src\\memo.txt", "work", "/T", "/Q"}), 0) << capture.err();
        ASSERT_EQ(run_command_line({"kov", "CO", "work", "MEMO", "out", "/Q"}), 0) << capture.err();
        // A last line without a line end comes back with one.
        EXPECT_EQ(read_bytes(m.path("out/MEMO.TXT")), bytes_of(last_line_end ? text : source + "\r\n"));
    }
}

}  // namespace
}  // namespace kov

namespace kov {
namespace {

// The core asks nothing: every question goes to the request's answers, and
// what they answer decides how the run ends.
TEST(CheckInCore, EndsAsItsAnswersSay) {
    // The point at which a run is made to stop. The last two both meet a duplicate but end
    // differently: replace_left is a choice to leave, without a message, while replace_refused is
    // a failure with one.
    enum class stop_at { none, type, name, replace_left, replace_refused };
    struct answer_case {
        stop_at stop;
        operation_end end;
        const char* err;
    };
    for (const answer_case c : {answer_case{stop_at::none, operation_end::done, ""},
                                {stop_at::type, operation_end::left, ""},
                                {stop_at::name, operation_end::left, ""},
                                {stop_at::replace_left, operation_end::left, ""},
                                {stop_at::replace_refused, operation_end::failed,
                                 "Duplicate XR BASIC file name: \"MEMO      \"!\n"}}) {
        SCOPED_TRACE(static_cast<int>(c.stop));
        testing::test_machine m;
        output.batch = true;  // a command's run: messages go to standard error
        output_capture capture;
        // Only these two cases need an entry in the way. In the others the directory starts
        // without a KOVYUF.DIR, so the end of the test can check that the one made by the run is
        // removed again.
        const bool duplicate = c.stop == stop_at::replace_left || c.stop == stop_at::replace_refused;
        std::vector<std::uint8_t> before;
        if (duplicate) {
            testing::fixture_directory d;
            d.entries = {{"MEMO", type_bin, 1}};
            before = testing::write_directory_file(m, d);
            testing::write_bytes(m.path("MEMO"), testing::padded({9}));
        }
        testing::write_bytes(m.path("in/memo"), std::vector<std::uint8_t>{1, 2, 3});
        checkin_request request;
        ASSERT_TRUE(open_checkin_source("in\\memo", request.source));
        ASSERT_TRUE(measure_checkin_source(request.source));
        request.dest_dir = ".\\";
        request.policy = output;
        // The given answers serve as the base, and a case then exchanges the single answer it is
        // about. Replacing is allowed except in replace_refused, where the given answer itself has
        // to turn the duplicate down.
        request.answers = given_checkin_answers({type_bin, 0, 0, 0}, "", c.stop != stop_at::replace_refused);
        int asked = 0;
        if (c.stop == stop_at::type) {
            // A checkin_file_type with nothing set stands for no choice of type, and the run ends
            // as left.
            request.answers.file_type = [&] { ++asked; return checkin_file_type{}; };
        }
        if (c.stop == stop_at::name) {
            request.answers.kov_name = [&](std::string&) { ++asked; return name_answer::cancelled; };
        }
        if (c.stop == stop_at::replace_left) {
            request.answers.replace = [&](std::string_view name) {
                ++asked;
                // The question receives the name as the entry holds it, padded to ten characters,
                // and not the DOS name.
                EXPECT_EQ(name, "MEMO      ");
                return replace_answer::leave;
            };
        }
        EXPECT_EQ(check_in_file(request), c.end);
        EXPECT_EQ(capture.err(), c.err);
        // Only the exchanged answers count their calls. In none and replace_refused no such answer
        // is installed, so 0 is expected; in the others 1 shows that the question was reached and
        // was not repeated.
        EXPECT_EQ(asked, c.stop == stop_at::none || c.stop == stop_at::replace_refused ? 0 : 1);
        if (c.end == operation_end::done) {
            EXPECT_EQ(testing::read_bytes(m.path("MEMO")), testing::padded({1, 2, 3}));
        } else if (duplicate) {
            EXPECT_EQ(testing::read_bytes(m.path("KOVYUF.DIR")), before);  // nothing placed, no entry
        } else {
            EXPECT_FALSE(std::filesystem::exists(m.path("KOVYUF.DIR")));  // the one this run made is gone
        }
    }
}

// With the answers left as they are constructed, the first question, the type, has nothing to
// answer it. That must count as leaving, quietly and without a trace: no message, no directory
// file, and the source neither renamed nor filled.
TEST(CheckInCore, ARequestWithoutAnswersLeavesAtTheType) {
    testing::test_machine m;
    output.batch = true;
    output_capture capture;
    testing::write_bytes(m.path("memo"), std::vector<std::uint8_t>{1, 2, 3});
    checkin_request request;
    ASSERT_TRUE(open_checkin_source("memo", request.source));
    ASSERT_TRUE(measure_checkin_source(request.source));
    request.dest_dir = "\r";
    request.policy = output;
    EXPECT_EQ(check_in_file(request), operation_end::left);
    EXPECT_EQ(capture.err(), "");
    EXPECT_FALSE(std::filesystem::exists(m.path("KOVYUF.DIR")));
    EXPECT_EQ(testing::read_bytes(m.path("memo")), (std::vector<std::uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace kov
