// The three copies answered through their prompts on the screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "copy/copy_dialog.h"
#include "copy/copy_fixtures.h"
#include "frame/frame.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/machine.h"
#include "platform/screen/video.h"
#include "ui/operation_status.h"
#include "ui/process_state.h"
#include "support/test_machine.h"
#include "ui/output_record.h"

namespace kov::testing {
namespace {

namespace fs = std::filesystem;

// Scripted keys answer the prompts of the copies, and the results are read from the rows of the
// screen and from the files on the host. A test lays out its source, queues the keys in the order
// the prompts take them, runs a copy or the main menu, and asks used_up whether the script was
// consumed. Completion lines are looked for in the upper rows, refusals and skipped files from row
// 17 down. Mapping a drive starts the machine afresh, so the tests that map one turn the screen on
// again before they run.
class CopyInteractive : public ::testing::Test {
protected:
    test_machine m;
    void SetUp() override {
        // Index 2 is drive C:. The limit is set before apply and is far above what these copies
        // need, so space on C: does not decide a result.
        machine().free_limit[2] = 10'000'000;
        m.apply();
        console_set_screen(true);
        fs::create_directories(m.path("work"));
        fs::create_directories(m.path("dst"));
    }
    // Turned off again so that a later test does not begin with the screen this one left on.
    void TearDown() override { console_set_screen(false); }
    static std::string row(int r) { return video_text(0, r); }
    // Only the beginning of the row is compared, so padding or further text behind the message
    // does not matter.
    static bool row_starts(int r, const std::string& text) { return row(r).compare(0, text.size(), text) == 0; }
};

// Joins the parts in order, so that typed text and single keys such as key_enter can stand side by
// side in one script.
std::vector<int> keys_of(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> codes;
    for (const auto& p : parts) { codes.insert(codes.end(), p.begin(), p.end()); }
    return codes;
}

TEST_F(CopyInteractive, YufDiscToKovDirectory) {
    yuf_disc disc;
    disc.add_file("ONE", 0xE971, 2, 1);
    disc.save(m.path("disc.img"));
    m.map('A', "disc.img");
    console_set_screen(true);

    // The answers are the drive letter, Enter once the disc is in, and the directory to copy to.
    key_script keys(keys_of({typed("A\n"), {key_enter}, typed("work\n")}));
    EXPECT_EQ(yuf_to_kov_copy(output), operation_end::done);
    EXPECT_TRUE(keys.used_up());
    EXPECT_TRUE(row_starts(5, "YUF volume to DOS KOV directory copy is complete.")) << video_dump(0);
    EXPECT_TRUE(row_starts(6, "Number of files copied is 1.")) << video_dump(0);
    // ONE starts at sector 18, behind 2 sectors and a directory of 16, so the expected bytes are
    // the 512 from offset 4608 of the image.
    EXPECT_EQ(read_bytes(m.path("work/ONE")), disc_file(disc.image, disc_entries(disc.image)[0]));
}

TEST_F(CopyInteractive, AnyKeyButEnterLeavesTheDiscAlone) {
    yuf_disc{}.save(m.path("disc.img"));
    m.map('A', "disc.img");
    console_set_screen(true);

    // No directory is scripted: Escape at the insert prompt ends the copy before it asks for one.
    key_script keys(keys_of({typed("A\n"), {key_escape}}));
    EXPECT_EQ(yuf_to_kov_copy(output), operation_end::left);
    EXPECT_TRUE(keys.used_up());
    EXPECT_TRUE(row_starts(3, "Please insert an XR YUF-formatted source disc in drive A.")) << video_dump(0);
    EXPECT_FALSE(fs::exists(m.path("work/KOVYUF.DIR")));
}

TEST_F(CopyInteractive, KovDirectoryToKovDirectory) {
    kov_dir_file source;
    source.add("ONE", 0xE971, 1);
    source.save(m.path("work"));
    write_bytes(m.path("work/ONE"), pattern(256, 1));

    // One script serves two runs: work and work for the first, work and dst for the second. If the
    // refused run took a key more or less, the second would get the wrong answers.
    key_script keys(keys_of({typed("work\n"), typed("work\n"), typed("work\n"), typed("dst\n")}));
    // The same directory is refused; a second run copies.
    EXPECT_EQ(kov_to_kov_copy(output), operation_end::failed);
    EXPECT_TRUE(row_starts(17, "You cannot copy to the same directory!")) << video_dump(0);
    EXPECT_EQ(kov_to_kov_copy(output), operation_end::done);
    EXPECT_TRUE(keys.used_up());
    EXPECT_TRUE(row_starts(5, "DOS to DOS KOV directory copy is complete.")) << video_dump(0);
    EXPECT_EQ(read_bytes(m.path("dst/ONE")), pattern(256, 1));
}

TEST_F(CopyInteractive, KovDirectoryNamesKeepTheSpellingTyped) {
    // "WORK" finds "work" when no "WORK" exists, and the copy names the
    // source's files as typed from then on.
    kov_dir_file source;
    source.add("LOST", 0xE971, 1);  // no DOS file
    source.save(m.path("work"));

    key_script keys(keys_of({typed("WORK\n"), typed("dst\n")}));
    // The missing file brings the path into view, since its message spells the directory as it was
    // typed. Being left out, it also makes the run end as failed.
    EXPECT_EQ(kov_to_kov_copy(output), operation_end::failed);
    EXPECT_TRUE(keys.used_up());
    EXPECT_TRUE(row_starts(17, "File WORK\\LOST does not exist, copying the next file.")) << video_dump(0);
}

TEST_F(CopyInteractive, KovDirectoryToItselfUnderAnotherNameIsRefused) {
    kov_dir_file source;
    source.add("ONE", 0xE971, 1);
    source.save(m.path("work"));
    write_bytes(m.path("work/ONE"), pattern(256, 1));
    // The link's target is relative and is resolved from the directory that holds the link.
    fs::create_directory_symlink("work", m.path("wlink"));
    // The root of D: is work itself, so the destination is the source both with and without the
    // backslash.
    m.map('D', "work");
    console_set_screen(true);
    for (const std::string destination : {"wlink", "D:\\", "D:"}) {
        key_script keys(keys_of({typed("work\n"), typed(destination + "\n")}));
        EXPECT_EQ(kov_to_kov_copy(output), operation_end::failed) << destination;
        EXPECT_TRUE(keys.used_up()) << destination;
        EXPECT_TRUE(row_starts(17, "You cannot copy to the same directory!")) << destination << "\n" << video_dump(0);
        // The refusal has to come before anything is written: a directory file begun anew here
        // would destroy the source's own.
        EXPECT_EQ(kov_listing(m.path("work")).bytes, source.bytes) << destination;
        EXPECT_FALSE(fs::exists(m.path("work/ONE_____._01"))) << destination;
    }
}

TEST_F(CopyInteractive, KovDirectoryToYufDisc) {
    kov_dir_file source;
    source.add("ONE", 0xE971, 1);
    source.save(m.path("work"));
    write_bytes(m.path("work/ONE"), pattern(256, 1));
    yuf_disc{}.save(m.path("disc.img"));
    m.map('B', "disc.img");
    console_set_screen(true);

    // The drive letter is typed in lower case and still means drive B.
    key_script keys(keys_of({typed("work\n"), typed("b\n"), {key_enter}}));
    EXPECT_EQ(kov_to_yuf_copy(output), operation_end::done);
    machine_end_operation();
    EXPECT_TRUE(keys.used_up());
    EXPECT_TRUE(row_starts(4, "DOS KOV directory to XR-YUF volume copy is complete.")) << video_dump(0);
    const std::vector<std::uint8_t> image = read_bytes(m.path("disc.img"));
    ASSERT_EQ(disc_entries(image).size(), 1u);
    EXPECT_EQ(disc_file(image, disc_entries(image)[0]), pattern(256, 1));
}

TEST_F(CopyInteractive, AFileThatDoesNotFitIsNamedAndTheCountOfThoseLeftOutFollows) {
    kov_dir_file source;
    source.add("ONE", 0xE971, 1);
    // Only ONE gets a DOS file. BIG has none, yet the message expected is about space, so the
    // length in its entry is judged before the missing file is noticed.
    write_bytes(m.path("work/ONE"), pattern(256, 1));
    source.add("BIG", 0xE971, 3000);  // more than any disc holds
    source.save(m.path("work"));
    yuf_disc{}.save(m.path("disc.img"));
    m.map('B', "disc.img");
    console_set_screen(true);

    key_script keys(keys_of({typed("work\n"), typed("b\n"), {key_enter}}));
    // The run ends as failed although ONE was copied and the completion lines appear: one file
    // left out is enough.
    EXPECT_EQ(kov_to_yuf_copy(output), operation_end::failed);
    machine_end_operation();
    EXPECT_TRUE(keys.used_up());
    // The message and the line naming the file share the message area; the
    // count follows the completion lines.
    EXPECT_TRUE(row_starts(17, "There is not enough space on the YUF disc for this file.")) << video_dump(0);
    // The 2437 agrees with 2464 sectors less 2, less 24 for a directory as long as the source's,
    // less 1 for ONE. With the 16 directory sectors the disc came with it would be 2445.
    EXPECT_TRUE(row_starts(18, "\"BIG\" needs 3000 sectors; the disc in drive B has 2437 left.")) << video_dump(0);
    EXPECT_TRUE(row_starts(4, "DOS KOV directory to XR-YUF volume copy is complete.")) << video_dump(0);
    EXPECT_TRUE(row_starts(5, "Number of files copied is 1.")) << video_dump(0);
    EXPECT_TRUE(row_starts(6, "Files not copied: 1 of 2.")) << video_dump(0);
}

TEST_F(CopyInteractive, CopyMenuRunsTheChosenCopy) {
    kov_dir_file source;
    source.add("ONE", 0xE971, 1);
    source.save(m.path("work"));
    write_bytes(m.path("work/ONE"), pattern(256, 1));

    // F2, F3, both directories, the pause; the script's end answers F8.
    key_script keys(keys_of({fkey(2), fkey(3), typed("work\n"), typed("dst\n"), {' '}}));
    // The menu returns no end to check, so the outcome is read from dst alone.
    main_menu();
    EXPECT_TRUE(keys.used_up());
    EXPECT_EQ(read_bytes(m.path("dst/ONE")), pattern(256, 1));
    EXPECT_EQ(kov_listing(m.path("dst")).entries().size(), 1u);
}

}  // namespace
}  // namespace kov::testing
