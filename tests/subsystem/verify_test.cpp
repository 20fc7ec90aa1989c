// Verify over small KOV subsystems: status lines, the repair dialog and its
// purge and create choices, the page stops.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include <sys/mount.h>

#include "platform/screen/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/injected_faults.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/video.h"
#include "ui/process_state.h"
#include "subsystem/pack_verify_fixture.h"
#include "subsystem/verify.h"
#include "subsystem/verify_dialog.h"
#include "support/test_machine.h"
#include "support/yuf_image.h"
#include "volume/yuf_volume.h"
#include "ui/output_record.h"

namespace kov {

// Verify's results in the words of the failure messages.
void PrintTo(const verify_result& result, std::ostream* out) {
    // The words are picked by the numeric value of operation_end, so their order has to follow the
    // enumerators'; a fourth enumerator needs a fourth word here.
    constexpr std::array<const char*, 3> ends = {"done", "left", "failed"};
    *out << "{" << ends[static_cast<std::size_t>(result.end)] << (result.unchecked ? ", unchecked" : "")
         << ", unrepaired " << result.unrepaired << "}";
}

namespace {

using testing::data_file;
using testing::fixture_directory;
using testing::fixture_entry;
using testing::plain_record;
using testing::read_bytes;
using testing::record_bytes;
using testing::slot_bytes;
using testing::test_machine;
using testing::write_bytes;

// The headings fix the columns that status_line fills: PRO covers 10 to 12, TYPE starts at 14 and
// the DOS name at 22. The trailing blanks count, because the output is compared whole.
const std::string header = "FILE NAME PRO TYPE    Dos file name    Verify Status               ";

// The 70-character status line.
std::string status_line(const std::string& name, const std::string& type, const std::string& dos_name,
                        const std::string& status) {
    // Each replace swaps as many blanks as the text is long, so the line stays 70 wide as long as
    // every text fits its column. A type longer than 8 characters would run into the DOS name at
    // 22.
    std::string line(70, ' ');
    line.replace(0, name.size(), name);
    line.replace(14, type.size(), type);
    line.replace(22, dos_name.size(), dos_name);
    line.replace(40, status.size(), status);
    // The line break makes 71 characters, which is why the tests that read the screen cut the
    // result back to 70.
    return line + "\n";
}

// `path` is the directory prefix and the DOS name as the dialog prints them, such as .\GONE.
// `create` tells whether the entry's type allows the C choice; the blank before that line's break
// is part of the expected text.
std::string missing_dialog(const std::string& path, bool create) {
    return "A DOS KOV file " + path + " is missing. You may have accidentally\n"
           "deleted this file or renamed it to some other name.\n"
           "Your options are:\n"
           "(P) Purge the file name from the KOVYUF.DIR directory file.\n"
           "(N) Do nothing at the moment. You may want to examine the directory.\n" +
           std::string(create ? "(C) Create an empty data file. \n" : "") + "Please select an option.\n";
}

// Only the opening sentences differ from missing_dialog; the choices and their order are the same
// for both.
std::string empty_dialog(const std::string& path, bool create) {
    return "A DOS KOV file " + path + "'s size is 0. This file may have been\n"
           "accidentally truncated.\n"
           "Your options are:\n"
           "(P) Purge the file name from the KOVYUF.DIR directory file.\n"
           "(N) Do nothing at the moment. You may want to examine the directory.\n" +
           std::string(create ? "(C) Create an empty data file. \n" : "") + "Please select an option.\n";
}

// A walk that found nothing to repair.
constexpr verify_result clean{operation_end::done, false, 0};

// What the catalog front end does before it hands over: open, parse the label.
verify_result run_verify() {
    // Opening for reading also works on a directory file marked read-only, which the purge test
    // depends on.
    dos_file directory(dos_open(".\\KOVYUF.DIR", open_mode::read));
    EXPECT_TRUE(directory.is_open());
    std::array<std::uint8_t, 256> label{};
    // This read counts towards the bytes that pass before the injected error in
    // UnreadableNameRecordEndsTheWalkWithoutAFalseMissing. If the front end's share changes, that
    // sum has to change too.
    EXPECT_TRUE(yuf_read_label(directory.get(), label));
    return verify_asking(directory.get(), ".\\", verify_status_sink{}, output);
}

class VerifyTest : public ::testing::Test {
protected:
    // machine_ is constructed before SetUp runs and starts the program state afresh, so these
    // settings must be made here to last. Tests of page stops and of the screen turn both around
    // again in their own bodies.
    void SetUp() override {
        output.batch = true;
        console_set_screen(false);
    }
    void TearDown() override { console_set_screen(false); }
    // Its constructor makes a temporary directory and enters it, so bare names such as KEEP and
    // paths such as .\KOVYUF.DIR mean files of this test alone.
    test_machine machine_;
};

TEST_F(VerifyTest, NoLiveEntriesGiveLabelHeaderAndTwoLineBreaks) {
    testing::write_directory_file(machine_, fixture_directory{});
    output_capture capture;
    EXPECT_EQ(run_verify(), clean);
    // The first pair of line breaks belongs to the header, the second closes the listing. With no
    // live entry they meet.
    EXPECT_EQ(capture.out(), "VOLUME LABEL: KOV_C \n" + header + "\n\n" + "\n\n");
    EXPECT_EQ(capture.err(), "");
}

TEST_F(VerifyTest, OneLinePerLiveEntryWithSlotsCountedOverPurgedOnes) {
    fixture_directory d;
    d.entries = {
        {"MEMO", type_ascii},
        {"OLD", type_purged},
        {"ABC", type_prog},   // its DOS name was generated for slot 2
        {"GONE", type_bin},
        {"EMPTY", type_text},
    };
    // MEMO is slot 0 and the purged OLD is slot 1, so ABC's record is number 2. A count of live
    // entries alone would take record 1 and miss the file stored under the generated name.
    d.records[2] = {"ABC_____._02", 1};
    const std::vector<std::uint8_t> before = testing::write_directory_file(machine_, d);
    write_bytes(machine_.path("MEMO"), data_file(1, 1));
    write_bytes(machine_.path("ABC_____._02"), data_file(1, 2));
    write_bytes(machine_.path("EMPTY"), {});

    output_capture capture;
    // Both are left as they were.
    EXPECT_EQ(run_verify(), (verify_result{operation_end::done, false, 2}));
    // OLD gets no line at all. The dialogs follow the status line of the entry they ask about, and
    // neither offers C, as the entries are BIN and Text.
    EXPECT_EQ(capture.out(), "VOLUME LABEL: KOV_C \n" + header + "\n\n" +
                                 status_line("MEMO", "ASCII", "MEMO", "< OK >") +
                                 status_line("ABC", "PROG", "ABC_____._02", "< OK >") +
                                 status_line("GONE", "BIN", "GONE", "< MISSING >") +
                                 missing_dialog(".\\GONE", false) +
                                 status_line("EMPTY", "Text", "EMPTY", "< SIZE 0 >") +
                                 empty_dialog(".\\EMPTY", false) + "\n\n");
    // End of input answered N: nothing changed, every file probed is read-only.
    EXPECT_EQ(read_bytes(machine_.path("KOVYUF.DIR")), before);
    // GONE is not in the list because it has no file whose attribute could be read.
    for (const char* name : {"MEMO", "ABC_____._02", "EMPTY"}) {
        EXPECT_EQ(dos_get_readonly(name), 1) << name;
    }
}

TEST_F(VerifyTest, ProtectedFileIsMarked) {
    fixture_directory d;
    d.entries = {{"LOCKED", type_bin}};
    std::vector<std::uint8_t> file = testing::build_directory_file(d);
    // Sector 2 starts at byte 512, so this is byte 540: byte 28 of the 32-byte entry in slot 0.
    file[2 * 256 + 28] = 'X';  // protection code
    file[2 * 256 + 29] = 'Y';
    write_bytes(machine_.path("KOVYUF.DIR"), file);
    write_bytes(machine_.path("LOCKED"), data_file(1, 0));
    output_capture capture;
    run_verify();
    std::string line = status_line("LOCKED", "BIN", "LOCKED", "< OK >");
    // Column 11 is the middle of the PRO heading, which status_line leaves blank.
    line[11] = '*';
    EXPECT_NE(capture.out().find(line), std::string::npos) << capture.out();
}

TEST_F(VerifyTest, PurgeRemovesEntriesAndRecordsAndOnlyTheEmptyFile) {
    fixture_directory d;
    d.entries = {{"GONE", type_ascii}, {"EMPTY", type_bin}, {"KEEP", type_ascii}};
    // All three entries get a record, so the test can tell the two that must be cleared from the
    // one that must survive.
    d.records[0] = {"GONE", 0};
    d.records[1] = {"EMPTY", 0};
    d.records[2] = {"KEEP", 0};
    const std::vector<std::uint8_t> before = testing::write_directory_file(machine_, d);
    write_bytes(machine_.path("EMPTY"), {});
    write_bytes(machine_.path("KEEP"), data_file(1, 7));
    // The purge has to write to a directory file marked read-only and leave the mark in place
    // afterwards, as checked below.
    ASSERT_EQ(dos_set_readonly("KOVYUF.DIR", true), 0);

    // One key for each question, in both cases of the letter: p for GONE, P for EMPTY. KEEP is in
    // order and asks nothing.
    key_script keys(typed("pP"));
    output_capture capture;
    EXPECT_EQ(run_verify(), clean);

    const std::vector<std::uint8_t> after = read_bytes(machine_.path("KOVYUF.DIR"));
    ASSERT_EQ(after.size(), before.size());
    // Both purges of the one sector are on disc, nothing else changed.
    std::vector<std::uint8_t> expected = before;
    // A purge zeroes the type field, bytes 10 and 11 of the entry, and keeps the name and the
    // rest. For slot 0 these are bytes 522 and 523 of the file, for slot 1 bytes 554 and 555.
    expected[2 * 256 + 0 * 32 + 10] = 0;
    expected[2 * 256 + 0 * 32 + 11] = 0;
    expected[2 * 256 + 1 * 32 + 10] = 0;
    expected[2 * 256 + 1 * 32 + 11] = 0;
    // The directory takes sectors 2 and 3, so the name records start at byte 1024. At 16 bytes
    // each, the first 32 bytes are the records of slots 0 and 1.
    std::fill_n(expected.begin() + 4 * 256, 32, std::uint8_t{0});  // records of slots 0 and 1
    EXPECT_EQ(after, expected);
    EXPECT_EQ(record_bytes(after, 2, 2), plain_record("KEEP"));
    EXPECT_EQ(dos_get_readonly("KOVYUF.DIR"), 1);
    EXPECT_FALSE(std::filesystem::exists(machine_.path("EMPTY")));
    EXPECT_EQ(read_bytes(machine_.path("KEEP")), data_file(1, 7));
    EXPECT_TRUE(keys.used_up());
}

TEST_F(VerifyTest, TheWalkAsksOnlyThroughTheAnswersOfItsRequest) {
    fixture_directory d;
    d.entries = {{"GONE", type_bin}, {"EMPTY", type_ascii}, {"LEFT", type_bdat, 2, 0, 4}, {"KEEP", type_ascii}};
    testing::write_directory_file(machine_, d);
    write_bytes(machine_.path("EMPTY"), {});
    write_bytes(machine_.path("KEEP"), data_file(1, 7));

    // Purge the first, create the second, leave the third; no key is read.
    std::vector<repair_question> asked;
    // The question is stored before the choice is looked up, so the first call uses index 0. A
    // fourth question makes at() throw instead of returning a made-up answer.
    const auto answer = [&](const repair_question& question) {
        asked.push_back(question);
        constexpr std::array<repair_choice, 3> choices = {repair_choice::purge, repair_choice::create,
                                                          repair_choice::leave};
        return choices.at(asked.size() - 1);
    };
    dos_file directory(dos_open(".\\KOVYUF.DIR", open_mode::read));
    ASSERT_TRUE(directory.is_open());
    output_capture capture;
    // verify_asking takes no answer function, so the walk is called directly with one in its
    // request.
    const verify_result result = verify_directory({directory.get(), ".\\", {}, output, {{}, answer}});
    directory.close();
    // Purged and created entries count as repaired; only LEFT remains.
    EXPECT_EQ(result, (verify_result{operation_end::done, false, 1}));
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].file_path, ".\\GONE");
    EXPECT_EQ(asked[0].status, verify_status::missing);
    // GONE is a BIN entry. Only the ASCII and BDAT entries below may be created anew.
    EXPECT_FALSE(asked[0].can_create);
    EXPECT_EQ(asked[1].file_path, ".\\EMPTY");
    EXPECT_EQ(asked[1].status, verify_status::size_zero);
    EXPECT_TRUE(asked[1].can_create);
    EXPECT_EQ(asked[2].file_path, ".\\LEFT");
    EXPECT_TRUE(asked[2].can_create);
    // The listing lines alone: the question's words are the dialog's.
    EXPECT_EQ(capture.out().find("Your options are:"), std::string::npos);
    const std::vector<std::uint8_t> after = read_bytes(machine_.path("KOVYUF.DIR"));
    EXPECT_EQ(testing::load_be16(&after[2 * 256 + 0 * 32 + 10]), type_purged);
    EXPECT_EQ(testing::load_be16(&after[2 * 256 + 2 * 32 + 10]), type_bdat);
    EXPECT_EQ(read_bytes(machine_.path("EMPTY")), std::vector<std::uint8_t>(256, 0xFF));
    EXPECT_FALSE(std::filesystem::exists(machine_.path("LEFT")));
}

TEST_F(VerifyTest, UnreadableNameRecordEndsTheWalkWithoutAFalseMissing) {
    // ABC's data is under its stored name. A record that cannot be read is
    // no reason to call the file missing and offer to purge its entry.
    fixture_directory d;
    d.entries = {{"ABC", type_prog}, {"MEMO", type_ascii}};
    d.records[0] = {"ABC_____._00", 1};
    const std::vector<std::uint8_t> before = testing::write_directory_file(machine_, d);
    write_bytes(machine_.path("ABC_____._00"), data_file(1, 2));
    write_bytes(machine_.path("MEMO"), data_file(1, 1));
    injected_error_guard guard;
    // The label as the front end reads it, the label and the first directory
    // sector as the walk reads them: then the DOS-name records fail.
    inject_read_error(machine_.path("KOVYUF.DIR").string(), 32 + 256 + 256);

    // This key must stay unread. If the walk fell back to the plain name ABC, it would find no
    // such file, ask about it, and this P would purge a sound entry.
    key_script keys(typed("P"));
    output_capture capture;
    EXPECT_EQ(run_verify().end, operation_end::failed);
    EXPECT_EQ(capture.err(), "A read error has occurred.\n");
    EXPECT_EQ(capture.out().find("MISSING"), std::string::npos) << capture.out();
    EXPECT_FALSE(keys.used_up());
    clear_injected_errors();
    EXPECT_EQ(read_bytes(machine_.path("KOVYUF.DIR")), before);
}

struct create_case {
    const char* title;
    std::uint16_t type;
    std::uint32_t length;
    // In 16-bit words: 128 stands for 256 bytes a record, 50 for 100 bytes, 0 for no record
    // length.
    std::uint16_t record_words;
    bool empty_file_there;  // SIZE 0 rather than MISSING
    std::vector<std::uint8_t> expected;
};

// Builds the expected file: FFh throughout, then eight zero bytes and the big-endian record count
// in bytes 8 to 11 of the first sector.
std::vector<std::uint8_t> bdat_image(std::uint32_t length, std::uint32_t records) {
    std::vector<std::uint8_t> bytes(length * 256u, 0xFF);
    std::fill_n(bytes.begin(), 8, std::uint8_t{0});
    testing::store_bdat_records(bytes, records);
    return bytes;
}

TEST_F(VerifyTest, CreateWritesAnEmptyDataFileOfTheEntrysLength) {
    // The first BDAT sector is the header, so 4 sectors leave 768 bytes, or 3 records of 256. With
    // 2 sectors, 256 bytes hold 2 whole records of 100 and the rest is not counted. Without a
    // record length the count is 0.
    const std::vector<create_case> cases = {
        {"ASCII of 3 sectors", type_ascii, 3, 0, false, std::vector<std::uint8_t>(768, 0xFF)},
        {"BDAT, 256 bytes a record", type_bdat, 4, 128, true, bdat_image(4, 3)},
        {"BDAT, 100 bytes a record", type_bdat, 2, 50, false, bdat_image(2, 2)},
        {"BDAT without record length", type_bdat, 2, 0, false, bdat_image(2, 0)},
    };
    for (const create_case& c : cases) {
        SCOPED_TRACE(c.title);
        fixture_directory d;
        d.entries = {{"DATA", c.type, c.length, 0, c.record_words}};
        const std::vector<std::uint8_t> before = testing::write_directory_file(machine_, d);
        // All cases share one machine, so the file created in the previous round must go, or the
        // next one would find nothing to repair.
        std::filesystem::remove(machine_.path("DATA"));
        if (c.empty_file_there) {
            write_bytes(machine_.path("DATA"), {});
            // Creating must also succeed over an empty file that is marked read-only.
            ASSERT_EQ(dos_set_readonly("DATA", true), 0);
        }
        key_script keys(typed("c"));
        output_capture capture;
        run_verify();
        EXPECT_NE(capture.out().find("(C) Create an empty data file. \n"), std::string::npos);
        EXPECT_EQ(read_bytes(machine_.path("DATA")), c.expected);
        EXPECT_EQ(dos_get_readonly("DATA"), 1);
        EXPECT_EQ(read_bytes(machine_.path("KOVYUF.DIR")), before);  // the entry stays as it was
    }
}

TEST_F(VerifyTest, CreateIsNoChoiceForProgAndBinAndScanCodesAreNoLetters) {
    for (const std::uint16_t type : {type_prog, type_bin}) {
        SCOPED_TRACE(type);
        fixture_directory d;
        d.entries = {{"PROGRAM", type}};
        testing::write_directory_file(machine_, d);
        // C and c are passed over, and so is the Down key (0, 50h = 'P').
        key_script keys{'c', 'C', 0, 0x50, 'n'};
        output_capture capture;
        run_verify();
        EXPECT_EQ(capture.out().find("(C)"), std::string::npos);
        // The n is the last key, so a script used up shows that none of the earlier keys ended the
        // dialog.
        EXPECT_TRUE(keys.used_up());
        EXPECT_FALSE(std::filesystem::exists(machine_.path("PROGRAM")));
        const std::vector<std::uint8_t> after = read_bytes(machine_.path("KOVYUF.DIR"));
        EXPECT_EQ(testing::load_be16(&after[2 * 256 + 10]), type);
    }
}

// Thirteen or more live entries, each with its file.
void write_many(test_machine& m, int count) {
    fixture_directory d;
    // Fourteen entries are more than the eight that fit in one 256-byte sector, so the walk also
    // crosses into the next directory sector.
    for (int i = 0; i < count; ++i) { d.entries.push_back({std::string("F").append(std::to_string(i)), type_ascii}); }
    testing::write_directory_file(m, d);
    for (int i = 0; i < count; ++i) { write_bytes(m.path(std::string("F").append(std::to_string(i))), data_file(1, 0)); }
}

TEST_F(VerifyTest, PageStopBeforeTheThirteenthLine) {
    write_many(machine_, 14);
    output.batch = false;
    console_set_screen(true);
    // F0 to F11 fill the first page with twelve lines, and the one key answers the stop before
    // F12.
    key_script keys{' '};
    EXPECT_EQ(run_verify(), clean);
    EXPECT_TRUE(keys.used_up());  // exactly one stop was made
    // The new page repeats the header in row 2 without the label, so its first status line is in
    // row 4.
    EXPECT_EQ(video_text(0, 2, 0, static_cast<int>(header.size())), header);
    EXPECT_EQ(video_text(0, 4, 0, 70), status_line("F12", "ASCII", "F12", "< OK >").substr(0, 70));
    EXPECT_EQ(video_text(0, 5, 0, 70), status_line("F13", "ASCII", "F13", "< OK >").substr(0, 70));
}

TEST_F(VerifyTest, EscapeAtThePageStopEndsTheWalk) {
    write_many(machine_, 14);
    output.batch = false;
    console_set_screen(true);
    key_script keys{key_escape};
    EXPECT_EQ(run_verify(), (verify_result{operation_end::left, false, 0}));
    EXPECT_EQ(video_text(0, 22, 35, 10), "-- MORE --");
    // Verify marks each file it probes read-only, so the attribute shows how far the walk came:
    // F11 is the twelfth line, F12 would have been the thirteenth.
    EXPECT_EQ(dos_get_readonly("F11"), 1);  // probed
    EXPECT_EQ(dos_get_readonly("F12"), 0);  // never reached
    EXPECT_EQ(run_mode.escape_flag, 1);
}

TEST_F(VerifyTest, TheRepairDialogLeavesTheListingInPlace) {
    fixture_directory d;
    d.entries = {{"ONE", type_ascii}, {"TWO", type_ascii}, {"THREE", type_ascii}};
    testing::write_directory_file(machine_, d);
    write_bytes(machine_.path("ONE"), data_file(1, 0));
    write_bytes(machine_.path("THREE"), data_file(1, 0));
    output.batch = false;
    console_set_screen(true);
    key_script keys{'n'};
    EXPECT_EQ(run_verify(), (verify_result{operation_end::done, false, 1}));  // N
    EXPECT_EQ(video_text(0, 2, 0, 20), "VOLUME LABEL: KOV_C ");
    // The label is in row 2 and ONE in row 5, so TWO and THREE follow in rows 6 and 7 as if no
    // question had come between them.
    EXPECT_EQ(video_text(0, 6, 0, 70), status_line("TWO", "ASCII", "TWO", "< MISSING >").substr(0, 70));
    EXPECT_EQ(video_text(0, 7, 0, 70), status_line("THREE", "ASCII", "THREE", "< OK >").substr(0, 70));
    // Twelve status lines from row 5 end in row 16; the dialog's rows 17 to 23 must be blank again
    // once it is answered.
    for (int row = 17; row <= 23; ++row) { EXPECT_EQ(video_text(0, row), std::string(80, ' ')) << row; }
}

TEST_F(VerifyTest, BatchModeMakesNoPageStops) {
    write_many(machine_, 14);
    output_capture capture;
    // With no keys to give, a page stop would have nothing to read.
    key_script keys(std::vector<int>{});
    EXPECT_EQ(run_verify(), clean);
    EXPECT_EQ(capture.out().find("-- MORE --"), std::string::npos);
    EXPECT_NE(capture.out().find(status_line("F13", "ASCII", "F13", "< OK >") + "\n\n"), std::string::npos);
}

TEST_F(VerifyTest, WriteProtectedDiscEndsTheWalk) {
    const std::filesystem::path medium = machine_.path("medium");
    std::filesystem::create_directories(medium);
    // Mounting needs rights that an ordinary user often lacks, so a refusal skips the test instead
    // of failing it.
    if (::mount("tmpfs", medium.c_str(), "tmpfs", 0, nullptr) != 0) {
        GTEST_SKIP() << "no read-only medium can be set up here";
    }
    fixture_directory d;
    d.entries = {{"MEMO", type_ascii}, {"NEXT", type_ascii}};
    write_bytes(medium / "KOVYUF.DIR", testing::build_directory_file(d));
    write_bytes(medium / "MEMO", data_file(1, 0));
    // The files are written first, while the medium still takes them; the remount keeps its
    // contents and only bars further writing.
    const bool remounted = ::mount("tmpfs", medium.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    // The directory file goes out of scope with this block, before the unmount, which an open file
    // would keep from succeeding.
    if (remounted) {
        dos_file directory(dos_open("medium\\KOVYUF.DIR", open_mode::read));
        std::array<std::uint8_t, 256> label{};
        EXPECT_TRUE(yuf_read_label(directory.get(), label));  // no early return: the medium must go
        output_capture capture;
        // The rest is left unchecked: one problem.
        EXPECT_EQ(verify_asking(directory.get(), "medium\\", verify_status_sink{}, output),
                  (verify_result{operation_end::done, false, 1}));
        // MEMO gets no status line: the walk ends at the first file, and the closing line breaks
        // are absent too.
        EXPECT_EQ(capture.out(), "VOLUME LABEL: KOV_C \n" + header + "\n\nThe disc is write protected.\n");
    }
    ::umount(medium.c_str());
    // Checked only after the unmount, because a failed ASSERT returns at once and would leave the
    // medium mounted inside the test's directory.
    ASSERT_TRUE(remounted);
}

}  // namespace
}  // namespace kov
