// The VERIFY command line: a YUF disc is refused, and the repair dialog takes
// its answer from standard input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "frame/command_line.h"
#include "platform/screen/console.h"
#include "subsystem/pack_verify_fixture.h"
#include "support/test_machine.h"
#include "volume/yuf_volume.h"

namespace kov {
namespace {

using testing::fixture_directory;
using testing::read_bytes;

TEST(VerifyCommand, AYufDiscIsNoDirectoryToVerify) {
    testing::test_machine machine;
    // A 360K image whose sector 0 is a YUF label, not a DOS boot sector.
    std::vector<std::uint8_t> image(368640, 0);
    const std::vector<std::uint8_t> label = testing::build_directory_file(fixture_directory{});
    std::copy(label.begin(), label.begin() + 256, image.begin());
    testing::write_bytes(machine.path("yuf.img"), image);
    machine.map('A', "yuf.img");
    output_capture capture;
    EXPECT_EQ(run_command_line({"kov", "VERIFY", "A:"}), 1);
    // A flat file of 360K fits none of the YUF layouts: the hint says so.
    EXPECT_EQ(capture.err(),
              "Cannot access disc!\n"
              "The disc in drive A has no readable 256-byte sectors: it is not a YUF disc, or it is damaged.\n");
    EXPECT_EQ(capture.out(), "");
}

// The real program in a shell pipe: "printf P | kov VERIFY work".
int run_with_input(const testing::test_machine& machine, const std::string& input) {
    const std::string command = "cd '" + machine.root().string() + "' && printf '" + input + "' | '" +
                                KOV_BINARY + "' VERIFY work >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(VerifyCommand, TheRepairAnswerComesFromStandardInput) {
    struct input_case {
        std::string input;
        bool purged;
    };
    for (const input_case& c : {input_case{"P", true}, input_case{"", false}, input_case{"xyz", false}}) {
        SCOPED_TRACE(c.input);
        testing::test_machine machine;
        fixture_directory d;
        d.entries = {{"GONE", type_ascii}};
        const std::vector<std::uint8_t> old = testing::write_directory_file(machine, d, "work");
        EXPECT_EQ(run_with_input(machine, c.input), 0);
        const std::vector<std::uint8_t> now = read_bytes(machine.path("work/KOVYUF.DIR"));
        EXPECT_EQ(now[2 * 256 + 11], c.purged ? 0x00 : 0x01);  // low byte of the type
        EXPECT_NE(testing::read_bytes(machine.path("out.txt")).size(), 0u);
        if (!c.purged) { EXPECT_EQ(now, old); }
    }
}

}  // namespace
}  // namespace kov
