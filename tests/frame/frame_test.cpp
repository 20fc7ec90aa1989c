// Start-up, the main menu loop and its exit path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disc/start_directory.h"
#include "frame/frame.h"
#include "frame/main_menu.h"
#include "frame/start_up.h"
#include "platform/dos/dos.h"
#include "platform/screen/keyboard.h"
#include "platform/machine.h"
#include "platform/screen/video.h"
#include "ui/process_state.h"
#include "support/test_machine.h"
#include "ui/screen.h"
#include "ui/output_record.h"

namespace kov {
namespace {

// What the screen showed while the menu ran, seen through the renderer's hook.
struct screen_watch {
    // The hook is a static function with no object to write to, so the results are static too.
    // They belong to one watch at a time.
    static inline int pauses = 0;
    // Remembers whether the prompt was already there at the last change, so that a pause spanning
    // several screen changes counts once.
    static inline bool pause_shown = false;
    // Counts screen changes made while page 1 is active, not pages, so tests can only compare it
    // with zero.
    static inline int help_pages = 0;
    static inline std::vector<std::string> titles;
    static void changed() {
        const bool pause = video_text(0, 23, 0, 24) == "Hit any key to continue.";
        if (pause && !pause_shown) { ++pauses; }
        pause_shown = pause;
        if (video_active_page() == 1) { ++help_pages; }
        const std::string row0 = video_text(0, 0);
        // Titles are recognised by their " ** " marks. A row equal to the last one stored is
        // skipped, because the hook can run many times while one title stands.
        if (row0.find(" ** ") != std::string::npos && (titles.empty() || titles.back() != row0)) {
            titles.push_back(row0);
        }
    }
    // The statics outlive a watch, so they are reset before the hook goes in; otherwise a second
    // watch in the same test would start with the first one's counts.
    screen_watch() {
        pauses = 0;
        pause_shown = false;
        help_pages = 0;
        titles.clear();
        video_set_hooks(changed, nullptr);
    }
    ~screen_watch() { video_set_hooks(nullptr, nullptr); }
};

// The machine is a member, so each test gets its own, built before the test body runs.
class FrameStart : public ::testing::Test {
protected:
    testing::test_machine machine_;
};

TEST_F(FrameStart, VideoSetupChoosesTheColourAttributes) {
    // Both values are set to something the setup must change, so the checks below cannot pass on
    // leftovers.
    display.main_attribute = 0;
    output.batch = true;
    video_setup();
    EXPECT_EQ(display.equipment_word, bios_equipment_list());
    EXPECT_EQ(display.mono_display, 0);
    // In a text-mode attribute the high digit is the background and the low digit the foreground:
    // 0x1F is bright white on blue.
    EXPECT_EQ(display.main_attribute, 0x1F);
    EXPECT_EQ(display.label_attribute, 0x70);
    EXPECT_EQ(display.frame_attribute, 0x14);
    EXPECT_EQ(display.message_attribute, 0x4F);
    EXPECT_EQ(display.video_segment, 0xB800);
    EXPECT_FALSE(output.batch);
}

// Lack of colour changes the attributes but not mono_display, which is the flag that turns help
// off in the menu tests below.
TEST_F(FrameStart, TerminalWithoutColourGetsTheMonochromeAttributesAndKeepsHelp) {
    machine().colourless_terminal = true;
    machine_.apply();
    video_setup();
    EXPECT_EQ(display.mono_display, 0);  // the help pages stay
    EXPECT_EQ(display.main_attribute, 0x0F);
    EXPECT_EQ(display.label_attribute, 0x70);
    EXPECT_EQ(display.frame_attribute, 0x0F);
    EXPECT_EQ(display.message_attribute, 0x01);
    EXPECT_EQ(display.video_segment, 0xB800);
}

// A limit is rounded down to whole kilobytes: 7000 bytes hold six (6144), as seven would need
// 7168. With 512 bytes not even one fits, and the 4096-byte static area is used. Without a limit
// the buffer is 24 KB.
TEST_F(FrameStart, CopyBufferShrinksInKilobyteStepsAndFallsBack) {
    allocate_copy_buffer_within(512);
    EXPECT_EQ(copy_area.copy_buffer_size, 4096);  // the static area
    allocate_copy_buffer_within(7000);
    EXPECT_EQ(copy_area.copy_buffer_size, 6144);
    EXPECT_EQ(copy_area.copy_buffer.size(), 6144u);
    allocate_copy_buffer();
    EXPECT_EQ(copy_area.copy_buffer_size, 24576);
    EXPECT_EQ(copy_area.copy_buffer.size(), 24576u);
}

TEST_F(FrameStart, CriticalErrorsAreRecordedNotAsked) {
    // The value -1 is a marker: finding critical_not_ready afterwards shows that this call
    // recorded it.
    run_mode.critical_error_code = -1;
    int sectors = 0, bytes = 0;
    std::uint32_t clusters = 0;
    std::uint8_t media = 0;
    EXPECT_FALSE(dos_get_drive_data(0, sectors, bytes, clusters, media));  // A: holds no disc
    EXPECT_EQ(run_mode.critical_error_code, critical_not_ready);
}

// The directory is changed first, while the starting drive is still current, and then the drive.
// Restoring must therefore undo both, and the directory is read back from the original drive.
TEST_F(FrameStart, RestoreStartDirUndoesDriveAndDirectoryChanges) {
    std::filesystem::create_directories(machine_.path("sub"));
    const int drive = dos_get_current_drive();
    std::string before;
    ASSERT_TRUE(dos_get_current_dir(drive, before));
    ASSERT_TRUE(dos_change_dir("sub"));
    dos_select_disk(0);
    restore_start_dir();
    EXPECT_EQ(dos_get_current_drive(), drive);
    std::string after;
    ASSERT_TRUE(dos_get_current_dir(drive, after));
    EXPECT_EQ(after, before);
    // dos_get_current_dir gives the path without its leading backslash, while start_directory
    // keeps it.
    EXPECT_EQ(start_place.start_directory, "\\" + before);
}

class FrameMenu : public ::testing::Test {
protected:
    testing::test_machine machine_;
};

// A long title is drawn first so that anything the menu fails to overwrite shows up. The banner
// has 43 characters, so columns 43 to 68 of the title must be blanked in both text and attribute.
TEST_F(FrameMenu, MenuScreenOverAnOperationsTitle) {
    clear_screen(0, display.main_attribute);
    run_mode.submenu_key = 0;
    show_title(0x3C);  // the longest title, columns 10..68
    draw_main_menu();
    const std::string banner = "KOV utility program version 2.06. 6-08-1988";
    EXPECT_EQ(video_text(0, 0), banner + std::string(80 - banner.size(), ' '));
    for (int column = 0; column < 80; ++column) {  // no band of the title is left under the banner
        EXPECT_EQ(video_attribute(0, 0, column), display.main_attribute) << "column " << column;
    }
    EXPECT_EQ(video_text(0, 2, 0, 25), "Please select an option: ");
    EXPECT_EQ(video_text(0, 4, 0, 38), "(F1) Initialize a disc in YUF format. ");
    EXPECT_EQ(video_text(0, 9, 0, 66), "(F6) Check out an KOV file to DOS file with/without format change.");
    EXPECT_EQ(video_text(0, 11, 0, 24), "(F8) Exit this program. ");
    EXPECT_EQ(video_text(0, 13, 0, 37), "Shift special function keys for HELP.");
    EXPECT_EQ(video_attribute(0, 13, 0), display.main_attribute);
    EXPECT_EQ(video_text(0, 23, 0, 10), " 1Initial.");
    EXPECT_EQ(video_text(0, 24, 71, 8), "  EXIT  ");
    int row = 0, column = 0;
    get_cursor(0, row, column);
    // Rows run from 0 to 24, so row 25 lies just below the visible screen.
    EXPECT_EQ(row, 25);  // parked off screen
}

TEST_F(FrameMenu, MonochromeMenuHasNoHelpHint) {
    display.mono_display = 1;
    clear_screen(0, display.main_attribute);
    draw_main_menu();
    EXPECT_EQ(video_text(0, 13, 0, 10), "          ");
}

// Letters, a digit, Enter and Escape must all be read and dropped without starting an operation.
// The used-up script together with zero pauses shows this.
TEST_F(FrameMenu, IgnoredKeysThenF8LeavesAClearedScreen) {
    key_script keys{typed("ab7\n"), {key_escape}, fkey(8)};
    screen_watch watch;
    EXPECT_EQ(main_menu(), 0);
    EXPECT_TRUE(keys.used_up());
    EXPECT_EQ(watch.pauses, 0);
    EXPECT_EQ(video_text(0, 0), std::string(80, ' '));  // mode 3: cleared
    EXPECT_EQ(video_attribute(0, 12, 40), 0x07);
    // Starting from -1 makes sure that the zeros come from get_cursor.
    int row = -1, column = -1;
    get_cursor(0, row, column);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 0);
}

// With no keys at all the menu must return 0 rather than wait or loop forever.
TEST_F(FrameMenu, EndOfInputEndsTheMenu) {
    key_script keys{};
    EXPECT_EQ(main_menu(), 0);
}

TEST_F(FrameMenu, OperationIsEnteredWithItsTitleAndEndsWithThePause) {
    // F2: the copy submenu, left with F8; the pause takes 'x'; F8 ends.
    key_script keys{fkey(2), fkey(8), typed("x"), fkey(8)};
    // The watch must exist before the menu runs, since the title and the pause are gone from the
    // screen by the time main_menu returns.
    screen_watch watch;
    EXPECT_EQ(main_menu(), 0);
    EXPECT_TRUE(keys.used_up());
    EXPECT_EQ(watch.pauses, 1);
    // An assertion rather than an expectation, because front() on an empty vector is undefined.
    ASSERT_FALSE(watch.titles.empty());
    EXPECT_NE(watch.titles.front().find(" ** Disc/directory copy: YUF->KOV, KOV->YUF or KOV->KOV ** "),
              std::string::npos);
}

// On a colour display Shift+F3 opens help and the 'x' is needed to leave it. On a monochrome one
// the key is swallowed, so the second script has no 'x' and must still be used up. The inner block
// ends the first script and watch before the second pair is made; a first watch destroyed later
// would remove the second one's hook.
TEST_F(FrameMenu, HelpKeysShowPageOneOnlyOnColourDisplays) {
    {
        key_script keys{shift_fkey(3), typed("x"), fkey(8)};
        screen_watch watch;
        EXPECT_EQ(main_menu(), 0);
        EXPECT_GT(watch.help_pages, 0);
    }
    display.mono_display = 1;
    key_script keys{shift_fkey(3), fkey(8)};
    screen_watch watch;
    EXPECT_EQ(main_menu(), 0);
    EXPECT_EQ(watch.help_pages, 0);
    EXPECT_TRUE(keys.used_up());
}

}  // namespace
}  // namespace kov
