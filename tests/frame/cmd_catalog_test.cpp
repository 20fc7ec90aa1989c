// The YUFCAT and VERIFY command lines: the directory or drive argument, the
// drive checks, and the wait for a DOS disc in the start drive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "frame/command_line.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/machine.h"
#include "ui/process_state.h"
#include "support/command_run.h"
#include "support/test_machine.h"
#include "support/yuf_image.h"

namespace kov {
namespace {

using testing::test_machine;

using testing::run;
using testing::run_result;

// Label and one empty directory sector of a 3.5-inch double-sided YUF disc.
std::vector<std::uint8_t> empty_yuf_disc() {
    // The volume name ends in a blank on purpose: the listing shows it on the screen form but
    // drops it when the output goes to a file, and the two expected listings below differ in just
    // that.
    return testing::volume_image({.volume_name = "KOV_A ", .dir_length = 16}, 2464 - 18);
}

// The message, then the hint for a drive that --drive did not map.
const std::string no_disc_in_a =
    "No disc in drive!\n"
    "Drive A holds no disc image: name one with --drive A=PATH before the command, or give the image file in "
    "place of A:.\n";

const std::string listing_of_empty_disc =
    "VOLUME LABEL: KOV_A \n"
    "FILE NAME PRO TYPE  REC/FILE BYTE/REC ADDRESS     DATE     TIME\n\n\n";
// The same in a file: the line loses the blank that ends the volume name.
const std::string piped_listing_of_empty_disc =
    "VOLUME LABEL: KOV_A\n"
    "FILE NAME PRO TYPE  REC/FILE BYTE/REC ADDRESS     DATE     TIME\n\n\n";

// Each refusal must give exit code 1, its full message on the error stream and no listing, whether
// the argument is a directory, a drive or a malformed word.
TEST(CatalogCommand, RefusesBadArguments) {
    struct refusal {
        std::vector<std::string> args;
        std::string message;
    };
    // One machine serves the whole table, since refused commands change nothing. It has no
    // directory work and no image in drive A, and those gaps are what the first rows rely on.
    test_machine machine;
    // The two long names lie on either side of the path limit. 200 characters are searched for and
    // reported in full as a missing directory, while 4096 exceed the limit of 4095 by one and are
    // refused beforehand, with just the first 40 characters quoted.
    const std::vector<refusal> cases = {
        {{"kov", "YUFCAT", "work"}, "Cannot open file work\\KOVYUF.DIR.\nThere is no directory work.\n"},
        {{"kov", "yufcat", "A:"}, no_disc_in_a},
        {{"kov", "YUFCAT", "1:"},
         "Invalid parameter value!\n1: is not a drive: a drive is one letter A to Z and \":\". Usage: kov YUFCAT "
         "[dir|drive: ...]\n"},
        {{"kov", "VERIFY", "A:"}, no_disc_in_a},
        // A long name is looked for whole.
        {{"kov", "YUFCAT", std::string(200, 'x')},
         "Cannot open file " + std::string(200, 'x') + "\\KOVYUF.DIR.\nThere is no directory " + std::string(200, 'x') +
             ".\n"},
        {{"kov", "YUFCAT", std::string(4096, 'x')},
         "Invalid parameter value!\nA name of 4096 bytes (" + std::string(40, 'x') +
             "...) is longer than the 4095 bytes a host path may have.\n"},
    };
    for (const auto& c : cases) {
        // The label is cut to ten characters so that the long names do not fill the failure
        // report.
        SCOPED_TRACE(c.args[2].substr(0, 10));
        const run_result r = run(c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
    }
}

// Without a directory argument YUFCAT reads KOVYUF.DIR in the current directory. Such a listing
// shows the DOS file names where a disc listing shows date and time.
TEST(CatalogCommand, ListsTheCurrentDirectoryWithoutArgument) {
    test_machine machine;
    std::vector<std::uint8_t> dir = empty_yuf_disc();
    // The disc image doubles as a directory file once it is brought to 34 sectors of 256 bytes,
    // 8704 bytes in all.
    dir.resize(34 * 256);
    // The name starts at offset 2, so offset 6 is its fifth character and KOV_A becomes KOV_C. The
    // listing can then be told apart from that of the disc.
    dir[6] = 'C';
    testing::write_bytes(machine.path("KOVYUF.DIR"), dir);
    key_script enter{key_enter};  // the answer to /w
    const run_result r = run({"kov", "YUFCAT", "/w"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The text is searched for and not compared whole because the prompt caused by /w comes before
    // it.
    EXPECT_NE(r.out.find("VOLUME LABEL: KOV_C \nFILE NAME PRO TYPE  REC/FILE BYTE/REC ADDRESS  Dos file name"),
              std::string::npos)
        << r.out;
}

TEST(CatalogCommand, ListsAYufDiscAndWaitsForADosDiscInTheStartDrive) {
    test_machine machine;
    testing::write_bytes(machine.path("disc.img"), empty_yuf_disc());
    machine.map('A', "disc.img");

    // In this first run A is not the start drive, so the listing is the entire output and no key
    // is needed.
    run_result r = run({"kov", "YUFCAT", "A:"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, listing_of_empty_disc);

    start_place.start_drive = 0;  // the program was started from A:
    // Of the three keys the x is skipped, Enter ends the wait and y must stay unread. A wait that
    // read on past Enter would use up the script and fail the last check.
    key_script keys({'x', key_enter, 'y'});
    r = run({"kov", "YUFCAT", "A:"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, listing_of_empty_disc + "Please insert a DOS disc in drive A and press [Enter].\n");
    EXPECT_FALSE(keys.used_up());  // reading stopped at Enter
}

// The same image that YUFCAT lists is refused by VERIFY, with a message that points to the
// commands which do accept it.
TEST(CatalogCommand, VerifyRefusesAYufDisc) {
    test_machine machine;
    testing::write_bytes(machine.path("disc.img"), empty_yuf_disc());
    machine.map('A', "disc.img");
    const run_result r = run({"kov", "VERIFY", "A:"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Cannot access disc!\n"
              "Drive A holds a YUF disc: VERIFY checks a KOV directory. List the disc with YUFCAT A: or copy it "
              "into a directory with Y2D A: DIR.\n");
}

// Starts the built program through the shell, to prove that the result of the command really
// becomes the exit status of the process.
TEST(CatalogCommand, TheProgramExitsWithTheCatalogResult) {
    test_machine machine;
    testing::write_bytes(machine.path("disc.img"), empty_yuf_disc());
    // The single quotes keep paths with blanks together, and the && stops the program from running
    // in the wrong directory if cd fails.
    const std::string prefix = "cd '" + machine.root().string() + "' && '" + KOV_BINARY + "' ";
    auto exit_code = [&](const std::string& rest) {
        // Both output files are overwritten by the next call, so a caller must read them before it
        // runs another command.
        const int status = std::system((prefix + rest + " >out.txt 2>err.txt").c_str());
        // std::system returns a wait status and not the exit code itself. A process ended by a
        // signal gives -1, which matches neither expected result.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // The child process knows nothing of drives mapped inside the test, so the image is named with
    // --drive on its own command line.
    EXPECT_EQ(exit_code("--drive A=disc.img YUFCAT A:"), 0);
    const auto out = testing::read_bytes(machine.path("out.txt"));
    EXPECT_EQ(std::string(out.begin(), out.end()), piped_listing_of_empty_disc);
    EXPECT_EQ(exit_code("YUFCAT work"), 1);
    const auto err = testing::read_bytes(machine.path("err.txt"));
    EXPECT_EQ(std::string(err.begin(), err.end()), "Cannot open file work\\KOVYUF.DIR.\nThere is no directory work.\n");
}

}  // namespace
}  // namespace kov
