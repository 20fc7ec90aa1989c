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
    EXPECT_EQ(r.err, "Unknown command!\n");
    EXPECT_EQ(r.out, "");  // no escape sequences, no screen
}

TEST_F(FrameBinary, WaitTakesEnterFromAPipeAndNeverHangsAtItsEnd) {
    for (const char* input : {"x\n", ""}) {
        const run_result r = run_kov(machine_, "D2D . . /W", input);
        EXPECT_EQ(r.code, 1) << input;
        EXPECT_EQ(r.out, "Please make sure all disc(s) are in drive.  Hit [Enter] to start.\n") << input;
        EXPECT_EQ(r.err, "Source and destination directories must be different!\n") << input;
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

TEST_F(FrameBinary, MenuWithoutATerminalIsAClearError) {
    const run_result r = run_kov(machine_, "", "");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("terminal"), std::string::npos);
    EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace kov
