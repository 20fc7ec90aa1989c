// The real program, run as a batch file runs it, on command lines a user may
// type wrongly: every argument is a name the command uses, an option it takes,
// or an error that names it, and nothing but a drive's own short form makes
// INIT format a drive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "faults/fault_support.h"

namespace kov::faults {
namespace {

using testing::test_machine;

// The fixture (kov: ALPHABIN, BETABIN, GAMMABIN; disc.imd holding them) and:
// keep.imd and keep2.imd, copies of disc.imd for drives A: and B:; a.txt, a
// text file; work, an empty directory.
void build_places(test_machine& m) {
    ASSERT_NO_FATAL_FAILURE(build_fixture(m));
    fs::copy_file(m.path("disc.imd"), m.path("keep.imd"));
    fs::copy_file(m.path("disc.imd"), m.path("keep2.imd"));
    testing::write_text_file(m.path("a.txt"), "notes\n");
    fs::create_directories(m.path("work"));
}

struct typed_row {
    std::vector<std::string> args;            // '@' stands for the test root
    std::string input;                        // standard input
    int code;
    std::string err;                          // the whole of standard error ('@' as above)
    std::vector<std::string> unchanged = {};  // files whose bytes stay as they were
    std::vector<std::string> changed = {};    // files whose bytes change
    std::vector<std::string> absent = {};     // not there afterwards
};

std::string joined(const std::vector<std::string>& words) {
    std::string text = "kov";
    for (const std::string& w : words) { text += " " + w; }
    return text;
}

const std::string invalid = "Invalid parameter value!\n";
const std::string no_init_kind =
    ": there is no such file, and its extension names no kind of disc image that INITIALIZE makes (.imd, .dsk, "
    ".ldbs, .img, .raw or .hfe, also with .gz or .bz2).\n";
const std::string no_image =
    ": it is not a disc image (IMD, EDSK, CPCEMU DSK, LDBS, a kind libdsk reads such as TeleDisk, or a YUF disc "
    "of 256-byte sectors as a flat file).\n";
const std::string prompt_a = "Please insert a disk in drive A and hit [Enter] to continue\n";

TEST(TypedArguments, EachIsUsedOrRefusedByName) {
    const std::vector<std::string> drives = {"--drive", "A=keep.imd", "--drive", "B=keep2.imd"};
    auto with_drives = [&](std::vector<std::string> words) {
        words.insert(words.begin(), drives.begin(), drives.end());
        return words;
    };
    const std::vector<std::string> both = {"keep.imd", "keep2.imd"};
    const std::vector<typed_row> rows = {
        // Only a drive's short form is a drive: a longer word is a file.
        {with_drives({"INIT", "archive", "/3"}), "\n", 1, invalid + "Cannot use archive" + no_init_kind, both},
        {with_drives({"INIT", "a.txt", "/3"}), "\n", 1, invalid + "Cannot use a.txt" + no_image, both},
        {with_drives({"INIT", "bob.txt", "/3"}), "\n", 1, invalid + "Cannot use bob.txt" + no_init_kind, both},
        {with_drives({"INIT", "0notes", "/3"}), "\n", 1, invalid + "Cannot use 0notes" + no_init_kind, both},
        {with_drives({"INIT", "Archive:", "/3"}), "\n", 1,
         invalid + "Cannot use Archive:: a drive is one letter A to Z and \":\".\n", both},
        {with_drives({"Y2D", "archive:", "work"}), "", 1,
         invalid + "Cannot use archive:: a drive is one letter A to Z and \":\".\n", both, {}, {"work/KOVYUF.DIR"}},
        {with_drives({"D2Y", "kov", "bob:"}), "", 1,
         invalid + "Cannot use bob:: a drive is one letter A to Z and \":\".\n", both},
        // The short forms still format their drive.
        {with_drives({"INIT", "A", "/3", "/Q"}), "\n", 0, "", {"keep2.imd"}, {"keep.imd"}},
        {with_drives({"INIT", "a:", "/3", "/Q"}), "\n", 0, "", {"keep2.imd"}, {"keep.imd"}},
        {with_drives({"INIT", "1", "/3", "/Q"}), "\n", 0, "", {"keep.imd"}, {"keep2.imd"}},
        {with_drives({"INIT", "0a", "/3", "/Q"}), "\n", 0, "", {"keep2.imd"}, {"keep.imd"}},
    };
    for (const typed_row& r : rows) {
        SCOPED_TRACE(joined(r.args));
        test_machine m;
        ASSERT_NO_FATAL_FAILURE(build_places(m));
        std::vector<std::vector<std::uint8_t>> before;
        for (const std::string& p : r.unchanged) { before.push_back(read_bytes(m.path(p))); }
        std::vector<std::vector<std::uint8_t>> old;
        for (const std::string& p : r.changed) { old.push_back(read_bytes(m.path(p))); }
        run_options options;
        options.input = r.input;
        const run_result result = run_kov(m, rooted(m, r.args), options);
        EXPECT_FALSE(result.hung);
        EXPECT_EQ(result.code, r.code) << result.err;
        EXPECT_EQ(result.err, rooted(m, r.err));
        for (std::size_t i = 0; i < r.unchanged.size(); ++i) {
            EXPECT_TRUE(read_bytes(m.path(r.unchanged[i])) == before[i]) << r.unchanged[i] << " was changed";
        }
        for (std::size_t i = 0; i < r.changed.size(); ++i) {
            EXPECT_TRUE(read_bytes(m.path(r.changed[i])) != old[i]) << r.changed[i] << " was not changed";
        }
        for (const std::string& p : r.absent) { EXPECT_FALSE(fs::exists(m.path(p))) << p; }
    }
}

}  // namespace
}  // namespace kov::faults
