// The common beginning of command-line mode and its argument helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/command_line.h"
#include "frame/program_options.h"
#include "platform/screen/console.h"
#include "platform/dos/dos.h"
#include "platform/screen/keyboard.h"
#include "platform/machine.h"
#include "ui/process_state.h"
#include "support/test_machine.h"
#include "ui/output_record.h"

namespace kov {
namespace {

// Tests how a command line is dispatched and the helpers that the individual commands share:
// finding option letters, closing directory names, taking long arguments, waiting for Enter and
// leaving with an exit code. GoogleTest builds this fixture anew for each test, which gives it its
// own machine and its own captured streams. Helpers that end a command throw command_exit, so
// tests that call them directly catch it, whereas run_command_line returns the code as a number.
class FrameCommandLine : public ::testing::Test {
protected:
    testing::test_machine machine_;
    output_capture streams_;
};

TEST_F(FrameCommandLine, UnknownCommand) {
    EXPECT_EQ(run_command_line({"kov", "FOO"}), 1);
    EXPECT_EQ(streams_.err(), "Unknown command!\nFOO is not a command. The commands: kov --help\n");
    EXPECT_EQ(streams_.out(), "");
}

// The lower-case word must reach INIT. The proof is that the message is INIT's own complaint about
// its parameter and not the one for an unknown command; C is a drive it refuses, so nothing gets
// formatted.
TEST_F(FrameCommandLine, CommandWordIsCaseInsensitive) {
    EXPECT_EQ(run_command_line({"kov", "init", "C"}), 1);
    EXPECT_EQ(streams_.err(), "Invalid parameter value!\nC is not a drive INIT formats: A or B (or A: or B:), or a drive "
                              "number 0-9 with at most one letter after it. Usage: kov INITIALIZE|INIT drive "
                              "[/1|/2|/3] [/In]\n");
}

TEST_F(FrameCommandLine, VersionAndHelp) {
    for (const char* option : {"--version", "-V"}) {
        // The capture is shared by both spellings, so without this the second comparison would
        // also see the text of the first.
        streams_.clear();
        EXPECT_EQ(run_command_line({"kov", option}), 0) << option;
        EXPECT_EQ(streams_.out(), "KOV utility program version 2.06. 6-08-1988\n") << option;
        EXPECT_EQ(streams_.err(), "") << option;
    }
    for (const char* option : {"--help", "-h"}) {
        streams_.clear();
        EXPECT_EQ(run_command_line({"kov", option}), 0) << option;
        for (const char* word : {"CHECKIN|CI", "CHECKOUT|CO", "PACK", "YUFCAT", "VERIFY", "YUF2DOS|Y2D",
                                 "DOS2YUF|D2Y", "DOS2DOS|D2D", "INITIALIZE|INIT", "-h, --help", "-V, --version",
                                 "man kov", "ESCDELAY", "An argument beginning with / is a host path"}) {
            EXPECT_NE(streams_.out().find(word), std::string::npos) << option << ": " << word;
        }
        // The help must contain the text of options_help in one piece, so the option list shown to
        // the user and the one kept with the options cannot drift apart.
        EXPECT_NE(streams_.out().find(options_help()), std::string::npos) << option;
        EXPECT_EQ(streams_.err(), "") << option;
    }
}

// batch_exit ends a command by throwing its exit code and leaves the current directory alone.
// Going back to the start directory is the work of run_command_line, so the two are checked one
// after the other.
TEST_F(FrameCommandLine, ExitRestoresTheStartDirectory) {
    std::filesystem::create_directories(machine_.path("elsewhere"));
    std::string before;
    ASSERT_TRUE(dos_get_current_dir(start_place.start_drive, before));
    ASSERT_TRUE(dos_change_dir("elsewhere"));
    try {
        batch_exit(3);
        // Reached only if batch_exit returns, which its callers do not expect: code after the call
        // would then run.
        ADD_FAILURE() << "batch_exit returned";
    } catch (const command_exit& end) {
        EXPECT_EQ(end.code, 3);
    }
    std::string moved;
    ASSERT_TRUE(dos_get_current_dir(start_place.start_drive, moved));
    EXPECT_NE(moved, before);  // batch_exit itself leaves it
    // The whole command line puts the start directory back for its caller.
    EXPECT_EQ(run_command_line({"kov", "--version"}), 0);
    std::string after;
    ASSERT_TRUE(dos_get_current_dir(start_place.start_drive, after));
    EXPECT_EQ(after, before);
}

// An argument counts as an option when it begins with / or -, and the letters behind that sign are
// searched without regard to case. In x/z the slash is not at the start, and the C of CI and of
// Cfile stands in plain words, so neither Z nor C is found.
TEST_F(FrameCommandLine, HasOptionLooksAfterThePrefixOfEveryOption) {
    const std::vector<std::string> arguments = {"kov", "CI", "/NQUIT", "-w", "x/z", "Cfile"};
    EXPECT_EQ(has_option(arguments, 'Q'), 1);  // inside /NQUIT
    EXPECT_EQ(has_option(arguments, 'q'), 1);
    EXPECT_EQ(has_option(arguments, 'W'), 1);
    EXPECT_EQ(has_option(arguments, 'N'), 1);
    EXPECT_EQ(has_option(arguments, 'Z'), 0);  // not an option argument
    EXPECT_EQ(has_option(arguments, 'C'), 0);
    EXPECT_EQ(has_option(arguments, '/'), 0);  // the prefix itself does not count
}

// Quiet mode is switched on even though the command word is unknown, and the error message still
// appears.
TEST_F(FrameCommandLine, QuietOptionSetsQuietMode) {
    run_command_line({"kov", "NOSUCH", "/q"});
    EXPECT_TRUE(output.quiet);
    // messages are never suppressed
    EXPECT_EQ(streams_.err(), "Unknown command!\nNOSUCH is not a command. The commands: kov --help\n");
}

TEST_F(FrameCommandLine, TextHelpers) {
    struct dir_case { const char* text; const char* terminated; };
    for (const auto& c : {dir_case{"C:\\WORK", "C:\\WORK\\"}, {"A:", "A:"}, {"x\\", "x\\"}, {".", ".\\"},
                          {"", "\\"}}) {
        std::string text = c.text;
        terminate_directory(text);
        EXPECT_EQ(text, c.terminated) << c.text;
    }
    // Empty text gives a zero character, so callers can compare the result without testing the
    // length first.
    EXPECT_EQ(last_char(""), '\0');
    EXPECT_EQ(last_char("ab:"), ':');
    EXPECT_TRUE(is_option("/x"));
    // The sign alone is enough: a single dash is treated as an option and not as a file name.
    EXPECT_TRUE(is_option("-"));
    EXPECT_FALSE(is_option("x/"));
    EXPECT_FALSE(is_option(""));
}

// Tests both sides of the limit. 4095 characters are taken over, 4096 are refused with a message,
// and the refused call leaves the earlier value in place instead of storing a shortened name.
TEST_F(FrameCommandLine, LongArgumentIsRefusedNotCut) {
    output.batch = true;
    std::string preset = "old";
    EXPECT_TRUE(take_preset(preset, std::string(preset_capacity, 'a')));
    EXPECT_EQ(preset.size(), preset_capacity);
    EXPECT_FALSE(take_preset(preset, std::string(preset_capacity + 1, 'b')));
    EXPECT_EQ(preset, std::string(preset_capacity, 'a'));
    EXPECT_EQ(streams_.err(), "Invalid parameter value!\nA name of 4096 bytes (" + std::string(40, 'b') +
                                  "...) is longer than the 4095 bytes a host path may have.\n");
}

TEST_F(FrameCommandLine, BatchWaitOnlyWithW) {
    // batch_wait is called directly here, without run_command_line before it, so the test sets
    // batch mode and switches the screen off itself.
    output.batch = true;
    console_set_screen(false);
    std::vector<std::string> arguments = {"kov", "PACK"};
    {
        key_script keys{'x'};
        batch_wait(arguments);
        // Without a W the key stays in the script, which shows that nothing was read.
        EXPECT_FALSE(keys.used_up());
    }
    EXPECT_EQ(streams_.out(), "");
    arguments = {"kov", "PACK", "/w"};
    {
        // The zero followed by 0x3B is how DOS delivers a special key, in two parts. Both must be
        // skipped like the x, and y is left over to show where the reading stopped.
        key_script keys{'x', 0, 0x3B, key_enter, 'y'};
        batch_wait(arguments);
        EXPECT_EQ(dos_read_key(), 'y');  // read up to Enter, no further
    }
    EXPECT_EQ(streams_.out(), "Please make sure all disc(s) are in drive.  Hit [Enter] to start.\n");
    // At the end of the input it neither waits for ever nor starts: exit 1.
    key_script none{};
    // -1 stands for no exit at all, so the checks can tell a normal return of batch_wait from a
    // thrown code. It is set again before the second attempt.
    int code = -1;
    try {
        batch_wait(arguments);
    } catch (const command_exit& end) {
        code = end.code;
    }
    EXPECT_EQ(code, 1);
    EXPECT_EQ(streams_.err(), "No [Enter] before the end of the input: nothing was done.\n");
    // The W of a check-in name asked for no wait: it goes on, as it always has.
    arguments = {"kov", "CI", "memo.txt", "/T", "/NWORK"};
    code = -1;
    // The empty script is still in force, so the input has ended here too. With /w that meant exit
    // code 1, but a W that merely belongs to the name in /NWORK must let the command go on, and
    // the code stays -1.
    try {
        batch_wait(arguments);
    } catch (const command_exit& end) {
        code = end.code;
    }
    EXPECT_EQ(code, -1);
}

}  // namespace
}  // namespace kov
