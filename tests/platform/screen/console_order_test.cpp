// Standard output into a file or pipe is held back and written in large
// pieces; the real program still shows it before standard error, before it
// waits for a key, and all of it by the exit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/wait.h>

#include "support/test_machine.h"

namespace kov {
namespace {

// Runs the program with both streams into one file, as a batch log would.
std::string run_logged(const testing::test_machine& machine, const std::string& arguments,
                       const std::string& input, int& code) {
    testing::write_text_file(machine.path("stdin.txt"), input);
    const std::string command = "cd '" + machine.root().string() + "' && env -u TERM '" KOV_BINARY "' " +
                                arguments + " <stdin.txt >log.txt 2>&1";
    const int status = std::system(command.c_str());
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto bytes = testing::read_bytes(machine.path("log.txt"));
    return {bytes.begin(), bytes.end()};
}

TEST(SpeedOutputOrder, OutputComesBeforeTheErrorAndTheKeyWait) {
    testing::test_machine m;
    int code = 0;
    run_logged(m, "--drive A=d.img INIT A /3 /Q", "\n", code);
    ASSERT_EQ(code, 0);
    // A directory in the place of KOVYUF.DIR fails the copy after its first line.
    std::filesystem::create_directories(m.path("work/KOVYUF.DIR"));
    const std::string copied = run_logged(m, "--drive A=d.img YUF2DOS A: work", "", code);
    EXPECT_TRUE(copied.starts_with("Opening/creating file KOVYUF.DIR\nCannot access work\\KOVYUF.DIR.\n")) << copied;
    EXPECT_EQ(code, 1);
    EXPECT_EQ(run_logged(m, "D2D . . /W", "\n", code),
              "Please make sure all disc(s) are in drive.  Hit [Enter] to start.\n"
              "Source and destination directories must be different!\n");
    EXPECT_EQ(code, 1);
}

TEST(SpeedOutputOrder, EverythingPrintedIsOutByTheExit) {
    testing::test_machine m;
    int code = 0;
    run_logged(m, "--drive A=d.img INIT A /3 /Q", "\n", code);
    ASSERT_EQ(code, 0);
    const std::string log = run_logged(m, "--drive A=d.img YUF2DOS A: .", "", code);
    EXPECT_EQ(code, 0) << log;
    EXPECT_EQ(log.rfind("Opening/creating file KOVYUF.DIR\n", 0), 0u) << log;
    const std::string last = "YUF volume to DOS KOV directory copy is complete.\nNumber of files copied is 0.\n";
    ASSERT_GE(log.size(), last.size()) << log;
    EXPECT_EQ(log.substr(log.size() - last.size()), last);
}

}  // namespace
}  // namespace kov
