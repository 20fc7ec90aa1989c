// The PACK command line: which directory is packed, quiet mode, exit codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/command_line.h"
#include "platform/screen/console.h"
#include "subsystem/pack_verify_fixture.h"
#include "support/test_machine.h"
#include "volume/yuf_volume.h"

namespace kov {
namespace {

using testing::fixture_directory;
using testing::read_bytes;

// Runs PACK through run_command_line on a freshly written directory and checks the exit code, both
// output streams and the files left on disk. Each row of the table gets its own machine, so a
// KOVYUF.OLD from one row cannot satisfy another. The directory's bytes are kept before the run,
// to be compared with the backup after a success or with the untouched file after a refusal.
struct pack_command_case {
    std::vector<std::string> args;
    std::string directory;  // where KOVYUF.DIR lies ("" = current directory)
    int exit_code;
    std::string out;
    std::string err;
};

TEST(PackCommand, PacksTheDirectoryGivenOrTheCurrentOne) {
    const std::vector<pack_command_case> cases = {
        {{"kov", "PACK"}, "", 0,
         "-- Packing KOV directory -- \nPacking succeeded.\nPacked file: .\\KOVYUF.DIR\nBack up file: .\\KOVYUF.OLD\n", ""},
        {{"kov", "pack", "work"}, "work", 0,
         "-- Packing KOV directory -- \nPacking succeeded.\nPacked file: work\\KOVYUF.DIR\n"
         "Back up file: work\\KOVYUF.OLD\n",
         ""},
        {{"kov", "PACK", "work\\", "/Q"}, "work", 0, "", ""},
        {{"kov", "PACK", "nodir"}, "work", 1, "", "Cannot access nodir\\KOVYUF.DIR.\nThere is no directory nodir.\n"},
    };
    for (const pack_command_case& c : cases) {
        SCOPED_TRACE(c.args.back());
        testing::test_machine machine;
        fixture_directory d;
        d.entries = {{"GONE", type_purged}, {"ONE", type_ascii, 1, 77}};
        const std::vector<std::uint8_t> old = testing::write_directory_file(machine, d, c.directory);
        output_capture capture;
        EXPECT_EQ(run_command_line(c.args), c.exit_code);
        EXPECT_EQ(capture.out(), c.out);
        EXPECT_EQ(capture.err(), c.err);
        const std::vector<std::uint8_t> now = read_bytes(machine.path(c.directory) / "KOVYUF.DIR");
        if (c.exit_code == 0) {
            EXPECT_EQ(read_bytes(machine.path(c.directory) / "KOVYUF.OLD"), old);
            // GONE held slot 0 and ONE slot 1, so packing must move ONE down to slot 0. The
            // expected entry is built without the 1 and 77 given to the old one, so the slot must
            // match the fixture's defaults there.
            EXPECT_EQ(testing::slot_bytes(now, 0), testing::slot_bytes(testing::build_directory_file(
                                                                          fixture_directory{2, {{"ONE", type_ascii}}, {}}),
                                                                      0));
        } else {
            // The directory was written to work while the command named nodir, so the failed run
            // must leave work as it was.
            EXPECT_EQ(now, old);
        }
    }
}

}  // namespace
}  // namespace kov
