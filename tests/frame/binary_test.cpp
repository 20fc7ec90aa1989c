// The real program in command-line mode: no terminal, plain streams, keys
// from a pipe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/wait.h>

#include "support/test_machine.h"

namespace kov {
namespace {

struct run_result {
    int code;
    std::string out;
    std::string err;
};

// Runs the program in the test's directory without TERM, input from `input`.
run_result run_kov(const testing::test_machine& machine, const std::string& arguments, const std::string& input) {
    testing::write_text_file(machine.path("stdin.txt"), input);
    const std::string command = "cd '" + machine.root().string() + "' && env -u TERM '" KOV_BINARY "' " +
                                arguments + " <stdin.txt >stdout.txt 2>stderr.txt";
    const int status = std::system(command.c_str());
    const auto text = [&](const char* name) {
        const auto bytes = testing::read_bytes(machine.path(name));
        return std::string(bytes.begin(), bytes.end());
    };
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text("stdout.txt"), text("stderr.txt")};
}

class FrameBinary : public ::testing::Test {
protected:
    testing::test_machine machine_;
};

TEST_F(FrameBinary, UnknownCommandGoesToStandardErrorOnly) {
    const run_result r = run_kov(machine_, "FOO", "");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Unknown command!\nFOO is not a command. The commands: kov --help\n");
    EXPECT_EQ(r.out, "");  // no escape sequences, no screen
}

TEST_F(FrameBinary, WaitTakesEnterFromAPipeAndNeverHangsAtItsEnd) {
    const struct {
        const char* input;
        const char* err;
    } cases[] = {
        {"x\n", "Source and destination directories must be different!\n"},
        {"", "No [Enter] before the end of the input: nothing was done.\n"},  // nothing is started
    };
    for (const auto& c : cases) {
        const run_result r = run_kov(machine_, "D2D . . /W", c.input);
        EXPECT_EQ(r.code, 1) << c.input;
        EXPECT_EQ(r.out, "Please make sure all disc(s) are in drive.  Hit [Enter] to start.\n") << c.input;
        EXPECT_EQ(r.err, c.err) << c.input;
    }
}

// Keys from a pipe were typed ahead on purpose: the flush before a prompt
// keeps them, so `echo | kov INIT A` answers the prompt with Enter.
TEST_F(FrameBinary, PipedAnswerSurvivesTheFlushBeforeAPrompt) {
    const run_result yes = run_kov(machine_, "--drive A=yes.img INIT A /3 /Q", "\n");
    EXPECT_EQ(yes.code, 0) << yes.err;
    EXPECT_EQ(std::filesystem::file_size(machine_.path("yes.img")), 2464u * 256u);
    const run_result no = run_kov(machine_, "--drive A=no.img INIT A /3 /Q", "x");
    EXPECT_EQ(no.code, 0);
    EXPECT_FALSE(std::filesystem::exists(machine_.path("no.img")));
}

// An image named in place of the drive: made, listed by its name and by its
// Unix path as with --drive, and copied from.
TEST_F(FrameBinary, ImageNamedInPlaceOfTheDrive) {
    const run_result made = run_kov(machine_, "INIT disc.imd /3 /Q", "\n");
    ASSERT_EQ(made.code, 0) << made.err;
    EXPECT_EQ(made.out, "Please insert a disk in drive A and hit [Enter] to continue\nHit any other key to quit.\n");
    const run_result mapped = run_kov(machine_, "--drive A=disc.imd YUFCAT A:", "");
    ASSERT_EQ(mapped.code, 0) << mapped.err;
    EXPECT_TRUE(mapped.out.starts_with("VOLUME LABEL: KOV_A\n")) << mapped.out;
    for (const std::string& name : {std::string("disc.imd"), machine_.path("disc.imd").string()}) {
        const run_result listed = run_kov(machine_, "YUFCAT " + name, "");
        EXPECT_EQ(listed.code, 0) << name << ": " << listed.err;
        EXPECT_EQ(listed.out, mapped.out) << name;
        EXPECT_EQ(listed.err, "") << name;
    }
    std::filesystem::create_directories(machine_.path("work"));
    const run_result copied = run_kov(machine_, "Y2D disc.imd work /Q", "");
    EXPECT_EQ(copied.code, 0) << copied.err;
    EXPECT_TRUE(std::filesystem::exists(machine_.path("work/KOVYUF.DIR")));
}

TEST_F(FrameBinary, MenuWithoutATerminalIsAClearError) {
    const run_result r = run_kov(machine_, "", "");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("terminal"), std::string::npos);
    EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace kov
