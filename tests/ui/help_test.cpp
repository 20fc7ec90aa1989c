// Help pages on display page 1, the copy submenu and the built-in drive warning.
#include "ui/help.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/screen/keyboard.h"
#include "platform/screen/video.h"
#include "ui/process_state.h"
#include "support/test_machine.h"
#include "ui/screen.h"
#include "ui/output_record.h"

namespace kov {
namespace {

std::string trimmed_row(int page, int row) {
    std::string text = video_text(page, row);
    // On a row of blanks find_last_not_of gives npos, and npos + 1 wraps round to 0, so the whole
    // row is erased and an empty string comes back.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Copies that only tell which of them ran.
int copy_started = 0;
// Each copy ends in its own way, so that the menu's end shows which ran.
operation_end first_copy() {
    // The number left here is that of the function key that picks the copy (1, 3 or 5), so the
    // menu test can compare it directly with the key it pressed.
    copy_started = 1;
    return operation_end::done;
}
operation_end second_copy() {
    copy_started = 3;
    return operation_end::failed;
}
operation_end third_copy() {
    copy_started = 5;
    return operation_end::left;
}
// Position decides the key: the first entry answers to F1, the second to F3 and the third to F5.
// Swapping two entries makes the menu test fail on both the number and the end.
constexpr copy_operations recorded_copies{first_copy, second_copy, third_copy};

class HelpPages : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so this machine lives for one test and
    // is set up before the test body runs.
    testing::test_machine machine_;
};

struct page_case {
    int page;
    // Rows after the last one listed are expected to be blank, so a page needs no padding here.
    std::vector<std::string> rows;  // rows 0.. as they stand on the screen
};

TEST_F(HelpPages, EveryPageLineForLine) {
    const std::vector<page_case> pages = {
        {0, {" ** Initialize a disc in YUF format **",
             "Formats a floppy disc to XR YUF format and creates a YUF directory."}},
        {1, {" ** Directory to directory copy: YUF to KOV, KOV to YUF or KOV to KOV **",
             "YUF to KOV copy:",
             "Copies an entire YUF floppy disc to a DOS directory as an KOV subsystem.",
             // the line without a line end goes on with the quoted name
             "If the destination directory does not have a file called \"KOVYUF.DIR\",",
             "one is created. If one already exists the files copied are appended to",
             "the end of the directory file.",
             "KOV to YUF copy:",
             "Copies an entire KOV subsystem from a DOS directory to a YUF-formatted",
             "floppy disc. The entire destination disc will be overwritten.",
             "KOV to KOV copy:",
             "Copies one entire KOV subsystem to another. Files are copied to the",
             "destination directory and KOV file names are added to the end of",
             "the destination KOVYUF.DIR file."}},
        {2, {" ** Catalog a YUF disc or KOV directory file **",
             "Does catalog of an KOV subsystem or a YUF formatted disc."}},
        {3, {" ** Verify file system integrity of an KOV subsystem **",
             "Performs simple checking of the integrity of an KOV subsystem.",
             "Checks if all files listed in the directory file exist as non-empty DOS files.",
             "If a file listed in the directory file does not exist, you have the option",
             "of deleting the directory entry to make the KOV subsystem consistent.",
             "If a BDAT or ASCII file is missing from the subsystem, you have the option",
             "of creating an empty one."}},
        {4, {" ** Check in a DOS file to an KOV subsystem **",
             "Incorporates a DOS file into an KOV subsystem. The source and destination",
             "directories may be the same or different. If the destination directory",
             "does not have a file called \"KOVYUF.DIR\", one may be created. If the source",
             "file is a DOS text file, it is converted into the KOV ASCII type.",
             "You must specify the correct KOV file type for the file to be checked in.",
             "Failure to do so may cause unpredictable results when you run KOV."}},
        {5, {" ** Check out an KOV file as a DOS file **",
             "Exports a DOS KOV file from an KOV subsystem to the DOS environment.",
             "The source and destination directories may or may not be the same.",
             "If the source file is an KOV ASCII or TEXT type, it may be converted into a",
             "DOS text file at your option.  All other types are exported unchanged.",
             "All file names are deleted from the file called \"KOVYUF.DIR\" in the",
             "source directory except ASCII files whose deletion is optional.",
             "Exported files except SYSTM files will have a single letter attached to their",
             "DOS names as an extension to indicate KOV file types. These letters are:",
             "A = ASCII, B = BIN, D = BDAT/DATA, P = PROG, T = TEXT, C = CODE, U = UNIX.",
             "If an KOV ASCII file is converted into DOS text file, it will have",
             "the extension .TXT."}},
        {6, {" ** Pack an KOV directory file **",
             "Eliminates from the file \"KOVYUF.DIR\" null entries created by PURGEing.",
             "This may make KOV file access a little faster.",
             "This has also the effect of backing up this important file. The original file",
             "is left as \"KOVYUF.OLD\"."}},  // the empty fourth line shows nothing
        {7, {" ** End of the KOV utility program **",
             "Exits this utility program and returns to DOS."}},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE("page " + std::to_string(p.page));
        // One key is enough to leave a page. The script has to be in place before show_help, which
        // waits for that key before it returns.
        key_script keys({'x'});
        // The page is chosen by the scan code of a shifted function key, counted from shift-F1:
        // page 0 is shift-F1 and page 7 is shift-F8.
        show_help(scan_shift_f1 + p.page);
        // Checks the rows above the prompt, not just those with text. Page 1 fills rows 0 to 12
        // and page 2 only rows 0 and 1, so anything page 1 left on rows 2 to 12 would show up
        // here.
        for (int row = 0; row < 23; ++row) {
            const std::string expected = row < static_cast<int>(p.rows.size()) ? p.rows[static_cast<std::size_t>(row)] : "";
            EXPECT_EQ(trimmed_row(1, row), expected) << "row " << row;
        }
        EXPECT_EQ(trimmed_row(1, 23), "Hit any key to continue.");
        // Page 0 has no text on row 5, so this cell shows that the attribute covers the blank part
        // of the page as well as the words.
        EXPECT_EQ(video_attribute(1, 5, 70), 0x0F);
        EXPECT_TRUE(keys.used_up());
    }
    // The two-part line of page 1 ends exactly where its second part ends.
    show_help(scan_shift_f1 + 1);
    // Reads 18 cells from column 0: the 16 characters of the heading and the two blanks that must
    // follow it.
    EXPECT_EQ(video_text(1, 1, 0, 18), "YUF to KOV copy:  ");
}

TEST_F(HelpPages, TheScreenUnderneathComesBackUntouched) {
    screen(0, 0x1F, 0, 25);
    // The text gets another attribute than its background, so a restore that brought back the
    // characters but not their colours would be noticed.
    write_text(0, 0x4F, 5, 10, "main menu text");
    const std::string before = video_dump(0);
    key_script keys({0, scan_f1});  // an extended key: its scan code is read too
    show_help(scan_shift_f1 + 2);
    EXPECT_EQ(video_active_page(), 0);
    EXPECT_EQ(video_dump(0), before);
    EXPECT_EQ(video_attribute(0, 5, 10), 0x4F);
    // Had only the leading 0 been read, scan_f1 would still be in the script, and the next wait
    // would take it for a key of its own.
    EXPECT_TRUE(keys.used_up());
}

TEST_F(HelpPages, CopyMenuShiftKeyShowsTheNoHelpPage) {
    // A single script serves three waits in turn: shift-F1 at the menu, 'x' at the help page, then
    // F8 back at the menu. If the help page ended the menu too, F8 would be left over and
    // used_up() would fail.
    std::vector<int> codes = shift_fkey(1);
    codes.push_back('x');  // leaves the help page
    for (int c : fkey(8)) { codes.push_back(c); }
    key_script keys(codes);
    copy_started = 0;
    EXPECT_EQ(copy_menu(recorded_copies), operation_end::left);
    // third_copy also ends with left, so the return value alone can't show that no copy ran; the
    // untouched 0 does.
    EXPECT_EQ(copy_started, 0);
    EXPECT_TRUE(keys.used_up());
    // The field holds the key that ended the menu, not the shifted key pressed before it.
    EXPECT_EQ(run_mode.submenu_key, scan_f8);
    EXPECT_EQ(trimmed_row(1, 0), "Therse is no help message for this function key.");
    EXPECT_EQ(trimmed_row(1, 23), "Hit any key to continue.");
    EXPECT_EQ(video_active_page(), 0);
    EXPECT_EQ(trimmed_row(0, 3), "Please select an option.");
    EXPECT_EQ(trimmed_row(0, 4), "(F1) From an XR YUF disc to an KOV file system.");
    EXPECT_EQ(trimmed_row(0, 5), "(F3) From an KOV file system to another KOV file system.");
    EXPECT_EQ(trimmed_row(0, 6), "(F5) From an KOV system to a YUF disc.");
    EXPECT_EQ(trimmed_row(0, 7), "(F8) To exit this utility function.");
}

TEST_F(HelpPages, CopyMenuRunsTheChosenCopyUnderItsTitle) {
    struct choice {
        int key;
        std::string title;
        operation_end end;
    };
    for (const auto& c : {choice{1, "** XR YUF disc to DOS KOV directory copy **", operation_end::done},
                          choice{3, "** DOS KOV directory to DOS KOV directory copy **", operation_end::failed},
                          choice{5, "** DOS KOV directory to XR YUF disc copy **", operation_end::left}}) {
        SCOPED_TRACE(c.title);
        key_script keys(fkey(c.key));
        // Reset in each round, so that a number left by the round before can't pass for this one.
        copy_started = 0;
        EXPECT_EQ(copy_menu(recorded_copies), c.end);  // the chosen copy ran, and its end is the menu's
        EXPECT_EQ(copy_started, c.key);
        // Turns the key number into its scan code: F3 gives scan_f1 + 2, since F1 itself is number
        // 1.
        EXPECT_EQ(run_mode.submenu_key, scan_f1 + c.key - 1);
        // Searches within the row, so the title may stand at any column; on failure the whole row
        // is printed.
        EXPECT_NE(video_text(0, 0).find(c.title), std::string::npos) << video_text(0, 0);
    }
}

TEST_F(HelpPages, DriveWarningStandsInTheMainAttribute) {
    display.main_attribute = 0x1E;
    // Main, message and background attributes all differ here, so a warning drawn in the wrong one
    // can't pass.
    display.message_attribute = 0x4F;
    screen(0, 0x70, 0, 25);
    drive_warning();
    EXPECT_EQ(trimmed_row(0, 17), "WARNING: YUF-formatted discs are supported only in your computer's");
    EXPECT_EQ(trimmed_row(0, 18), "built-in floppy disc drives.  This utility cannot access or format YUF");
    EXPECT_EQ(trimmed_row(0, 19), "discs in external disc drives connected to a PC XR-IB card.");
    EXPECT_EQ(trimmed_row(0, 20), "Press F8 to exit this utility and return to the main menu.");
    for (int row = 17; row <= 20; ++row) {
        EXPECT_EQ(video_attribute(0, row, 0), 0x1E);
        // Columns 0 and 79 are the two ends of the row: the attribute must span the full width,
        // past the end of the text.
        EXPECT_EQ(video_attribute(0, row, 79), 0x1E);
    }
    // The row just above the warning keeps the background, so the fill must not start before row
    // 17.
    EXPECT_EQ(video_attribute(0, 16, 0), 0x70);
}

TEST_F(HelpPages, DriveWarningIsSilentOnTheCommandLine) {
    output.batch = true;
    // Gives the page known contents first, so that a drawn or cleared row would change the dump.
    screen(0, 0x70, 0, 25);
    const std::string before = video_dump(0);
    drive_warning();
    EXPECT_EQ(video_dump(0), before);
}

}  // namespace
}  // namespace kov
