// The directory and drive prompts with scripted keys: accepted replies,
// complaints, the three-attempt limit of the directory prompt, cancelling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disc/drive_services.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "ui/process_state.h"
#include "support/test_machine.h"
#include "ui/prompts.h"
#include "ui/output_record.h"

namespace kov {
namespace {

using testing::test_machine;

// Types replies at the directory and drive prompts and checks the result, the text left in the
// buffer and the complaints. SetUp builds a small directory tree with drive A: mapped to one of
// its folders, then turns on batch mode so that complaints land in the captured error stream. Many
// tests end by comparing that stream as a whole, so an extra or missing message fails them as
// well.
class PromptTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m.path("work/sub"));
        std::filesystem::create_directories(m.path("floppy"));
        testing::write_text_file(m.path("work/memo.txt"), "memo");
        m.map('A', "floppy");
        output.batch = true;  // complaints go to standard error, where they are kept
    }
    test_machine m;
    // Declared after the machine, so it is built after it and destroyed before it.
    output_capture streams;
};

TEST_F(PromptTest, DirectoryRepliesComeBackReadyForAFileName) {
    struct row {
        std::string typed;
        std::string result;
    };
    // A backslash is added unless the reply already ends in one or in a colon: "work" becomes
    // "work\", while "A:" stays as it is. Case and forward slashes inside the reply are kept.
    const std::vector<row> table = {
        {"work", "work\\"},
        {"WORK\\SUB\\", "WORK\\SUB\\"},
        {"work/sub", "work/sub\\"},
        {"A:", "A:"},
        {"A:\\", "A:\\"},
        {"\\", "\\"},
        {"C:work", "C:work\\"},
    };
    for (const row& r : table) {
        key_script keys(typed(r.typed + "\n"));
        std::string buffer;
        EXPECT_EQ(ask_directory("Directory: ", buffer, empty_answer::refused), 0) << r.typed;
        EXPECT_EQ(buffer, r.result) << r.typed;
        EXPECT_TRUE(keys.used_up());
    }
    EXPECT_EQ(streams.err(), "");
}

TEST_F(PromptTest, DirectoryGivesUpAfterThreeBadReplies) {
    // Three ways to be wrong: a name that doesn't exist, a file instead of a directory, and a
    // drive that isn't mapped. The third failure prints the closing message in place of the usual
    // complaint, so that complaint appears only twice.
    key_script keys(typed("nowhere\nwork\\memo.txt\nB:\n"));
    std::string buffer;
    EXPECT_EQ(ask_directory("Directory: ", buffer, empty_answer::allowed), -1);
    EXPECT_TRUE(keys.used_up());
    EXPECT_EQ(streams.err(),
              "Invalid directory name or directory can not be accessed.\n"
              "Invalid directory name or directory can not be accessed.\n"
              "Repeated input errors. Returning to the main menu.\n");
}

TEST_F(PromptTest, DirectoryAcceptsAGoodReplyAfterABadOne) {
    key_script keys(typed("nowhere\nwork\n"));
    std::string buffer;
    EXPECT_EQ(ask_directory("Directory: ", buffer, empty_answer::refused), 0);
    EXPECT_EQ(buffer, "work\\");
    EXPECT_EQ(streams.err(), "Invalid directory name or directory can not be accessed.\n");
}

TEST_F(PromptTest, DirectoryEmptyReplyAndCancel) {
    {
        key_script keys(typed("\n"));
        std::string buffer;
        EXPECT_EQ(ask_directory("Directory: ", buffer, empty_answer::allowed), 0);
        // An allowed empty reply succeeds with "\r" and gets no backslash, so a caller has to test
        // for it before using the buffer as a path.
        EXPECT_EQ(buffer, "\r");
    }
    {
        key_script keys(typed("\n"));
        std::string buffer;
        // When refused, an empty reply ends in -1 without any complaint.
        EXPECT_EQ(ask_directory("Directory: ", buffer, empty_answer::refused), -1);
    }
    {
        key_script keys(fkey(8));
        std::string buffer = "old";
        EXPECT_EQ(ask_directory("Directory: ", buffer, empty_answer::allowed), -1);
        // Cancelling also clears what the buffer held before.
        EXPECT_EQ(buffer, "");
    }
    EXPECT_EQ(streams.err(), "");
}

TEST_F(PromptTest, DriveTakesTheFirstLetterAndClassifiesIt) {
    machine().floppies = 1;
    m.map('A', "floppy");
    output.batch = true;
    // Leading blanks are skipped and the letter is raised to a capital: "  c:" gives C, index 2
    // counted from A as 0.
    key_script keys(typed("  c:\n"));
    std::optional<drive_selection> chosen = ask_drive("Drive: ", drive_kind);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->drive_index, 2);
    EXPECT_EQ(chosen->drive_letter, 'C');
    EXPECT_EQ(chosen->selected_drive_kind, hard_disc);

    // Q is no drive letter; B: is no drive on a one-floppy machine.
    key_script more(typed("Q\nb\n  a:\n"));
    chosen = ask_drive("Drive: ", drive_kind);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->drive_index, 0);
    EXPECT_EQ(chosen->drive_letter, 'A');
    EXPECT_EQ(chosen->selected_drive_kind, builtin_floppy);
    EXPECT_EQ(streams.err(), "invalid drive name\nNo disc drive present!\n");
}

TEST_F(PromptTest, DriveTwoBlanksThenBColonIsDriveB) {
    key_script keys(typed("  b:\n"));
    const std::optional<drive_selection> chosen = ask_drive("Drive: ", drive_kind);
    ASSERT_TRUE(chosen);
    // The floppy count isn't lowered to 1 here, so the letter refused in the test above is now
    // accepted.
    EXPECT_EQ(chosen->drive_index, 1);
    EXPECT_EQ(chosen->drive_letter, 'B');
    EXPECT_EQ(chosen->selected_drive_kind, builtin_floppy);
}

TEST_F(PromptTest, DriveKindIsTheClassifiersVerdict) {
    // A classifier that knows only drive D:, as a floppy.
    std::vector<int> asked;
    // A result of 0 means no such drive and makes the prompt ask again; any other value shown here
    // is handed on as the drive's kind. The list records which drives were asked about.
    const drive_classifier only_d = [&](int drive_index) {
        asked.push_back(drive_index);
        return drive_index == 3 ? 1 : 0;
    };
    key_script keys(typed("a\nd\n"));
    const std::optional<drive_selection> chosen = ask_drive("Drive: ", only_d);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->drive_index, 3);
    EXPECT_EQ(chosen->drive_letter, 'D');
    EXPECT_EQ(chosen->selected_drive_kind, 1);
    // One question for each reply, in the order typed: a as 0, then d as 3.
    EXPECT_EQ(asked, (std::vector<int>{0, 3}));
    EXPECT_EQ(streams.err(), "No disc drive present!\n");
}

TEST_F(PromptTest, DriveIsCancelledByF8EnterOrTheEndOfInput) {
    // The empty script stands for the end of input. All three ways out give no selection and, as
    // the last check shows, no complaint.
    for (const std::vector<int>& script : {fkey(8), typed("\n"), std::vector<int>{}}) {
        key_script keys(script);
        EXPECT_FALSE(ask_drive("Drive: ", drive_kind));
    }
    EXPECT_EQ(streams.err(), "");
}

}  // namespace
}  // namespace kov
