// Initialise: the interleave, the format loop over a BIOS test double, the
// INIT command's checks and the interactive refusals.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "disc/format.h"
#include "disc/format_dialog.h"
#include "disc/yuf_sectors.h"
#include "frame/command_line.h"
#include "platform/media/bios_disk.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/video.h"
#include "ui/operation_status.h"
#include "ui/process_state.h"
#include "support/test_machine.h"
#include "ui/output_record.h"
#include "volume/yuf_volume.h"

namespace kov::testing {
namespace {

namespace fs = std::filesystem;
using table = std::array<std::uint8_t, 16>;

// The expected tables run by position on the track. Sector numbers start at 0 for media 1 and 2
// and at 1 for medium 3. With step 3, sector 1 goes to position 3, sector 5 to 15, and sector 6 to
// 18, which wraps to 2. With step 4, sector 4 would wrap to position 0, which is taken, so it
// moves on to 1.
TEST(FormatInterleave, TablesForEachStep) {
    test_machine m;
    struct row {
        int medium;
        int preset;
        table expected;
        // What interleave_step makes of the preset: 16 gives 1 and 18 gives 2, while -1 and 0 pass
        // through unchanged.
        int preset_after;
    };
    const row rows[] = {
        {3, -1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, -1},
        {2, -1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, -1},
        {1, -1, {0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15}, -1},
        {1, 0, {0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15}, 0},
        {2, 3, {0, 11, 6, 1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 15, 10, 5}, 3},
        {2, 4, {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15}, 4},
        {1, 16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 1},
        {2, 18, {0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15}, 2},
    };
    for (const row& r : rows) {
        EXPECT_EQ(build_interleave(r.medium, r.preset), r.expected) << "medium " << r.medium << " preset " << r.preset;
        // interleave_step is not given the medium, so it cannot settle -1 or 0. build_interleave
        // does that, and gives medium 1 step 2 but medium 2 step 1 for -1.
        EXPECT_EQ(interleave_step(r.preset), r.preset_after);
    }
}

// Runs format_disc without a screen against a BIOS double that records its calls. The machine is
// declared before the disc, so it is constructed first and destroyed last.
class Format : public ::testing::Test {
protected:
    test_machine m;
    bios_test_disc disc;
    void SetUp() override {
        output.batch = true;
        output.quiet = true;
        console_set_screen(false);  // as in command-line mode
    }
    // A cylinder formatted on two sides has two 'f' calls but appears once here. The set is
    // ordered, so its last element is the highest cylinder reached.
    std::set<int> formatted_cylinders() const {
        std::set<int> out;
        for (const auto& c : disc.calls) {
            if (c.service == 'f') { out.insert(c.cylinder); }
        }
        return out;
    }
};

// A format of the disc in A: as a command asks for it.
format_request formatting(int medium_type) {
    // The policy comes from output as it stands at this call, so a test that changes output.quiet
    // must do so first.
    return {.drive_index = 0, .medium_type = medium_type, .policy = output, .write_empty_volume = yuf_write_empty_disc};
}

TEST_F(Format, DoubleSidedMicroFloppy) {
    output_capture capture;
    ASSERT_EQ(format_disc(formatting(3)), operation_end::done) << capture.err();
    // One BIOS format call per track side: 77 cylinders times 2 sides.
    EXPECT_EQ(disc.count('f'), 154);
    EXPECT_EQ(sector_state.drive_type_table[0], 3);  // probed after the loop
    bool last_checked = false;
    // Cylinder 76, head 1, sector 16 is logical sector 76 * 32 + 16 + 15 = 2463, the last of 2464,
    // because this medium numbers its sectors from 1.
    for (const auto& c : disc.calls) { last_checked = last_checked || (c.service == 'r' && c.cylinder == 76 && c.head == 1 && c.sector == 16); }
    EXPECT_TRUE(last_checked);
    const std::vector<std::uint8_t>& label = *disc.sector_data(0, 0, 1);
    EXPECT_EQ(label[19], 16);
    // Bytes 34 and 35 hold the volume size with the high byte first: 0x09A0 is 2464 sectors, or 77
    // * 2 * 16.
    EXPECT_EQ(label[34], 0x09);
    EXPECT_EQ(label[35], 0xA0);
    EXPECT_EQ(disc.sector_data(0, 1, 2)->at(10), 0xFF);  // logical 17: the last directory sector
    EXPECT_EQ(capture.out(), "");  // quiet: no progress lines
    EXPECT_EQ(capture.err(), "");
}

// All 40 cylinders are formatted, which gives 40 * 32 = 1280 sectors, and the last one is read
// back. The label still gives the volume 1056 sectors, the size of 33 cylinders.
TEST_F(Format, MiniFloppyChecksSector1279AndWritesA1056SectorVolume) {
    output.quiet = false;
    output_capture capture;
    ASSERT_EQ(format_disc(formatting(1)), operation_end::done) << capture.err();
    EXPECT_EQ(formatted_cylinders().size(), 40u);
    EXPECT_EQ(*formatted_cylinders().rbegin(), 39);
    bool last_checked = false;
    // Logical sector 39 * 32 + 16 + 15 = 1279. Sector numbers end at 15 here because this medium
    // counts from 0.
    for (const auto& c : disc.calls) { last_checked = last_checked || (c.service == 'r' && c.cylinder == 39 && c.head == 1 && c.sector == 15); }
    EXPECT_TRUE(last_checked);
    EXPECT_EQ(disc.sector_data(0, 0, 0)->at(19), 14);
    EXPECT_EQ(disc.sector_data(0, 0, 0)->at(33), 0);
    EXPECT_EQ((disc.sector_data(0, 0, 0)->at(34) << 8) | disc.sector_data(0, 0, 0)->at(35), 1056);
    // The verify line follows the side 1 line directly, so a cylinder is verified once both its
    // sides are formatted. The blanks before the line end are part of the expected text.
    EXPECT_NE(capture.out().find("Formatting track 39 side 1        \nVerifying track 39\n"), std::string::npos);
    EXPECT_NE(capture.out().find("Creating a YUF directory.\nFormatting is completed.\n"), std::string::npos);
}

// The verify reads no more of a track than fits in the copy buffer: 2048 / 256 = 8 sectors,
// numbers 0 to 7. Cylinder 5 stands for the others.
TEST_F(Format, SmallCopyBufferVerifiesTheFirstSectorsOfEachTrack) {
    copy_area.copy_buffer_size = 2048;
    ASSERT_EQ(format_disc(formatting(2)), operation_end::done);
    std::set<int> verified;
    for (const auto& c : disc.calls) {
        if (c.service == 'r' && c.cylinder == 5) { verified.insert(c.sector); }
    }
    EXPECT_EQ(verified, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// The damaged sector is on side 1 of cylinder 3. The verify of that cylinder finds it, and the
// loop stops there, so cylinder 4 is not formatted.
TEST_F(Format, BadSectorEndsTheFormat) {
    disc.fail(3, 1, 5, bios_data_error);
    output_capture capture;
    EXPECT_EQ(format_disc(formatting(3)), operation_end::failed);
    EXPECT_EQ(capture.err(),
              "Bad sector(s) on track 3 this disc can't be used as a YUF disc.\n"
              "You may be able to use it as a DOS disc.\r\n");
    EXPECT_EQ(*formatted_cylinders().rbegin(), 3);
    // The diskette vector must point at the BIOS table again on the failure path too, or later
    // 512-byte reads would run with the YUF parameters.
    EXPECT_EQ(get_diskette_vector(), &bios_default_parameters);
}

TEST_F(Format, WriteProtectedDiscFailsToFormat) {
    disc.write_protected = true;
    output_capture capture;
    EXPECT_EQ(format_disc(formatting(2)), operation_end::failed);
    EXPECT_EQ(capture.err(), "Formatting failed.\n");
    // The first refused format call ends the loop; it is not tried again.
    EXPECT_EQ(disc.count('f'), 1);
    EXPECT_EQ(get_diskette_vector(), &bios_default_parameters);
}

TEST_F(Format, UnreadableLastSectorFails) {
    // Cylinder 69, sector 15 is logical sector 69 * 16 + 15 = 1119, the last of the 1120 on this
    // one-sided medium. The verify stops at sector 7, so the failure has to come from the separate
    // read of the last sector.
    disc.fail(69, 0, 15, bios_data_error);
    copy_area.copy_buffer_size = 2048;  // the verify does not reach the last sector
    output_capture capture;
    EXPECT_EQ(format_disc(formatting(2)), operation_end::failed);
    EXPECT_EQ(capture.err(), "Formatting failed.\n");
}

// These are macros because they are joined to the neighbouring string literals when the table is
// compiled.
#define INIT_USAGE ". Usage: kov INITIALIZE|INIT drive [/1|/2|/3] [/In]\n"
#define NOT_DRIVE \
    " is not a drive INIT formats: A or B (or A: or B:), or a drive number 0-9 with at most one letter after it"

// The letter C is refused as an argument, with the usage line. The number 2 is an accepted form,
// so it gets as far as the hard disc check and is refused without the usage line.
TEST(FormatCommand, ArgumentChecks) {
    struct row {
        std::vector<std::string> args;
        const char* message;
    };
    const row rows[] = {
        {{"kov", "INIT"},
         "Missing parameter!\nINIT needs a drive (A or B, or a drive number 0-9) or a disc image file" INIT_USAGE},
        {{"kov", "INIT", "C"}, "Invalid parameter value!\nC" NOT_DRIVE INIT_USAGE},
        {{"kov", "INIT", "2"}, "Cannot format a harddisc!\n"},
        {{"kov", "INIT", "A", "/4"}, "Invalid parameter value!\n/4 is not a medium: use /1, /2 or /3" INIT_USAGE},
        {{"kov", "INIT", "A", "3"}, "Invalid parameter value!\n3 is a name too many: INIT takes one drive" INIT_USAGE},
        {{"kov", "INITIALIZE", "E"}, "Invalid parameter value!\nE" NOT_DRIVE INIT_USAGE},
    };
    for (const row& r : rows) {
        // Machine and capture are made anew for each row, so err() holds the messages of that row
        // alone.
        test_machine m;
        output_capture capture;
        EXPECT_EQ(run_command_line(r.args), 1) << r.args.back();
        EXPECT_EQ(capture.err(), r.message) << r.args.back();
    }
}

// Declining at the prompt is not an error, so the exit code is 0. The mapped image does not exist
// beforehand, and its absence afterwards shows that nothing was written. Command and drive are
// given in lower case, which is accepted.
TEST(FormatCommand, AnyOtherKeyAtThePromptEndsWithExitCodeZero) {
    test_machine m;
    m.map('A', "new.img");
    key_script keys{'x'};
    output_capture capture;
    EXPECT_EQ(run_command_line({"kov", "init", "a", "/2"}), 0);
    EXPECT_EQ(capture.out(), "Please insert a disk in drive A and hit [Enter] to continue\nHit any other key to quit.\n");
    EXPECT_FALSE(fs::exists(m.path("new.img")));
}

TEST(FormatCommand, InterleaveOptionAndProgress) {
    test_machine m;
    m.map('A', "disc.imd");
    key_script keys{key_enter};
    output_capture capture;
    // The interleave option is accepted with a dash and a small i as well as in the /In form of
    // the usage text.
    EXPECT_EQ(run_command_line({"kov", "INIT", "A", "/3", "-i3"}), 0) << capture.err();
    EXPECT_EQ(presets.interleave, 3);
    EXPECT_NE(capture.out().find("interleave is set at 3\n"), std::string::npos);
    EXPECT_NE(capture.out().find("Formatting track 76 side 1        \n"), std::string::npos);
    EXPECT_NE(capture.out().find("Formatting is completed.\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(m.path("disc.imd")));
}

// Interactive Initialise up to the medium menu.
class FormatInteractive : public ::testing::Test {
protected:
    test_machine m;
    void SetUp() override { console_set_screen(true); }
    // The screen mode outlives the fixture, so it is switched off again for the tests that follow.
    void TearDown() override { console_set_screen(false); }
    bool screen_has(const std::string& text) const { return video_dump(0).find(text) != std::string::npos; }
};

TEST_F(FormatInteractive, SingleSidedDosDiscIsRefusedBeforeFormatting) {
    // A 160K DOS disc: boot sector with 512-byte sectors, media byte FEh.
    std::vector<std::uint8_t> image(320 * 512);
    // Bytes 11 and 12 are the sector size, low byte first: 0x0200 is 512. Byte 24 gives 8 sectors
    // per track and byte 26 one head, so the 320 sectors make 40 tracks on a single side.
    image[0] = 0xEB;
    image[11] = 0x00;
    image[12] = 0x02;
    image[21] = 0xFE;
    image[24] = 8;
    image[26] = 1;
    write_bytes(m.path("dos160.img"), image);
    m.map('A', "dos160.img");
    key_script keys;
    keys.add_text("A\n");
    keys.add({key_enter});
    initialise_menu(output, yuf_write_empty_disc);
    EXPECT_TRUE(screen_has("You can not format a single sided disc!")) << video_dump(0);
    EXPECT_EQ(machine_end_operation(), 0);
    // Compared after the operation has been ended, so a write held back until then would show as
    // well.
    EXPECT_EQ(read_bytes(m.path("dos160.img")), image);
}

TEST_F(FormatInteractive, MediumMenuChoosesTheLayout) {
    m.map('A', "new.img");
    key_script keys;
    keys.add_text("A\n");
    keys.add({key_enter});
    // The function keys do not follow the medium numbers: F1 chooses medium 2, whose 70 cylinders
    // of 16 sectors give the 1120 sectors checked below.
    keys.add(fkey(1));
    EXPECT_EQ(initialise_menu(output, yuf_write_empty_disc), operation_end::done);
    EXPECT_EQ(presets.medium_type, 2);
    EXPECT_EQ(machine_end_operation(), 0);
    EXPECT_EQ(fs::file_size(m.path("new.img")), 1120u * 256);
    EXPECT_TRUE(screen_has("Formatting is completed.")) << video_dump(0);
}

TEST_F(FormatInteractive, EmptyDriveIsRefused) {
    key_script keys;
    keys.add_text("B\n");
    keys.add({key_enter});
    EXPECT_EQ(initialise_menu(output, yuf_write_empty_disc), operation_end::failed);
    EXPECT_TRUE(screen_has("There is no disc in drive.")) << video_dump(0);
}

TEST_F(FormatInteractive, HardDiscIsRefused) {
    key_script keys;
    // No Enter for the disc question follows, unlike in the empty drive test: a hard disc is
    // refused as soon as the drive is named.
    keys.add_text("C\n");
    EXPECT_EQ(initialise_menu(output, yuf_write_empty_disc), operation_end::failed);
    EXPECT_TRUE(screen_has("You can not format a hard disc or external floppy!")) << video_dump(0);
}

// Leaving must return left, not failed, at all three questions: drive, disc and medium. The last
// case writes F8 out as its two key codes, 0 and the scan code.
TEST_F(FormatInteractive, LeavingAtAQuestionFormatsNothing) {
    const struct {
        const char* title;
        std::vector<int> keys;
    } cases[] = {
        {"F8 at the drive", fkey(8)},
        {"another key than Enter at the disc", {'A', key_enter, 'x'}},
        {"F8 at the medium", {'A', key_enter, key_enter, 0, scan_f1 + 7}},
    };
    m.map('A', "new.img");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        key_script keys(c.keys);
        int written = 0;
        // Counts the calls and passes them on to the real writer, so a format that wrongly went
        // ahead would show both in the count and as an image file.
        const empty_volume_writer counted = [&](int drive, int medium_type) {
            ++written;
            return yuf_write_empty_disc(drive, medium_type);
        };
        EXPECT_EQ(initialise_menu(output, counted), operation_end::left);
        EXPECT_EQ(written, 0);
        EXPECT_FALSE(fs::exists(m.path("new.img")));
    }
}

}  // namespace
}  // namespace kov::testing
