// The argument checks of YUF2DOS, DOS2YUF and DOS2DOS.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frame/command_line.h"
#include "platform/screen/console.h"
#include "platform/machine.h"
#include "support/test_machine.h"

namespace kov::testing {
namespace {

// The message, then the hint for a drive that --drive did not map.
const std::string no_disc_in_b =
    "No disc in drive!\n"
    "Drive B holds no disc image: name one with --drive B=PATH before the command, or give the image file in "
    "place of B:.\n";

// Each command line here must fail with exit code 1 and exactly the expected text on standard
// error, and must leave no KOVYUF.DIR in the work directory. The rows run from missing arguments,
// through malformed drives, to well-formed drives and directories that fail only when they are
// opened.
TEST(CopyCommand, RefusesWhatItCannotCopy) {
    struct row {
        std::vector<std::string> args;
        std::string message;
    };
    // The malformed drives break the rule in two ways: "a" has the letter but no colon, "1:" has
    // the colon but no letter. A lower-case "b:" is accepted and reported as drive B.
    const std::vector<row> table = {
        {{"Y2D"}, "Missing parameter!\nY2D needs a drive (or a disc image file). Usage: kov YUF2DOS|Y2D drive: [dir]\n"},
        {{"y2d", "a"},
         "Invalid parameter value!\na is not a drive: a drive is one letter A to Z and \":\". Usage: kov YUF2DOS|Y2D "
         "drive: [dir]\n"},
        {{"YUF2DOS", "1:"},
         "Invalid parameter value!\n1: is not a drive: a drive is one letter A to Z and \":\". Usage: kov YUF2DOS|Y2D "
         "drive: [dir]\n"},
        {{"Y2D", "c:", "work"}, "The source disc is not YUF-formatted.\n"},
        {{"Y2D", "B:", "work"}, no_disc_in_b},
        {{"D2Y"}, "Missing parameter!\nD2Y needs a directory and a drive. Usage: kov DOS2YUF|D2Y dir drive:\n"},
        {{"D2Y", "work"},
         "Missing parameter!\nD2Y needs a drive (or a disc image file) after work. Usage: kov DOS2YUF|D2Y dir drive:\n"},
        {{"d2y", "work", "b"},
         "Invalid parameter value!\nb is not a drive: a drive is one letter A to Z and \":\". Usage: kov DOS2YUF|D2Y dir "
         "drive:\n"},
        {{"D2Y", "work", "C:"}, "The destination disc is not YUF-formatted!\n"},
        {{"DOS2YUF", "work", "b:"}, no_disc_in_b},
        {{"D2D"}, "Missing parameter!\nD2D needs a source directory. Usage: kov DOS2DOS|D2D dir [dir]\n"},
        {{"D2D", "nowhere", "work"}, "Cannot access source directory!\n"},
        {{"DOS2DOS", "work", "nowhere"}, "Cannot access destination directory!\n"},
        {{"D2D", "work", "/Q"}, "Cannot open work\\KOVYUF.DIR.\n"},  // the destination defaults to "."
    };
    // A new machine for each row keeps drives and files of one row from reaching the next.
    for (const row& r : table) {
        test_machine m;
        // The rows that name work need it to exist, so that they fail on the disc or the other
        // directory instead. Nothing creates "nowhere".
        std::filesystem::create_directories(m.path("work"));
        std::vector<std::string> args = {"kov"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        output_capture capture;
        EXPECT_EQ(run_command_line(args), 1) << r.args[0];
        // The argument count tells apart rows of the same command, such as D2Y with one, two or
        // three entries.
        EXPECT_EQ(capture.err(), r.message) << r.args[0] << " " << r.args.size();
        EXPECT_FALSE(std::filesystem::exists(m.path("work/KOVYUF.DIR")));
    }
}

}  // namespace
}  // namespace kov::testing
