// The real program, run as a batch file runs it, on command lines a user may
// type wrongly: every argument is a name the command uses, an option it takes,
// or an error that names it, and nothing but a drive's own short form makes
// INIT format a drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "faults/fault_support.h"

namespace kov::faults {
namespace {

using testing::test_machine;

// A directory name longer than any DOS path: 200 bytes.
const std::string long_name(200, 'd');

// The fixture (kov: ALPHABIN, BETABIN, GAMMABIN; disc.imd holding them) and:
// keep.imd and keep2.imd, copies of disc.imd for drives A: and B:; a.txt, a
// text file; work, an empty directory; -dash and a directory of the long
// name, copies of kov.
void build_places(test_machine& m) {
    ASSERT_NO_FATAL_FAILURE(build_fixture(m));
    fs::copy_file(m.path("disc.imd"), m.path("keep.imd"));
    fs::copy_file(m.path("disc.imd"), m.path("keep2.imd"));
    testing::write_text_file(m.path("a.txt"), "notes\n");
    testing::write_text_file(m.path("b.txt"), "more notes\n");
    fs::create_directories(m.path("work"));
    fs::copy(m.path("kov"), m.path("-dash"));
    fs::copy(m.path("kov"), m.path(long_name));
}

struct typed_row {
    std::vector<std::string> args;            // '@' stands for the test root
    std::string input;                        // standard input
    int code;
    std::string err;                          // the whole of standard error ('@' as above)
    std::vector<std::string> unchanged = {};  // files whose bytes stay as they were
    std::vector<std::string> changed = {};    // files whose bytes change
    std::vector<std::string> absent = {};     // not there afterwards
    std::string out_has = {};                 // in standard output ("" = nothing asked)
    std::vector<std::string> made = {};       // there afterwards
    int out_lines = -1;                       // lines of standard output (-1 = not counted)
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
    ": it is not a disc image (IMD, EDSK, CPCEMU DSK, LDBS, HFE, SCP, KryoFlux stream, HxC MFM, a kind libdsk reads such as TeleDisk, or a YUF disc "
    "of 256-byte sectors as a flat file).\n";
const std::string prompt_a = "Please insert a disk in drive A and hit [Enter] to continue\n";
const std::string missing = "Missing parameter!\n";
const std::string ci_usage = ". Usage: kov CHECKIN|CI file [dir] options\n";
const std::string co_usage = ". Usage: kov CHECKOUT|CO dir name [dest] [/N] [/S]\n";
const std::string init_usage = ". Usage: kov INITIALIZE|INIT drive [/1|/2|/3] [/In]\n";
const std::string catalog_usage = ". Usage: kov YUFCAT [dir|drive: ...]\n";
const std::string no_key = "No key before the end of the input: nothing was done.\n";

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
        // Usage errors name the word and show the command's synopsis.
        {{"FOO"}, "", 1, "Unknown command!\nFOO is not a command. The commands: kov --help\n"},
        {{"CI"}, "", 1, missing + "CI needs a file name" + ci_usage},
        {{"CO", "kov"}, "", 1, missing + "CO needs a KOV file name after kov" + co_usage},
        {{"CI", "a.txt", "work", "/X"}, "", 1,
         invalid + "/X is not an option of CI, and the host has no /X" + ci_usage, {}, {}, {"work/KOVYUF.DIR"}},
        {with_drives({"INIT", "A", "/4"}), "\n", 1, invalid + "/4 is not a medium: use /1, /2 or /3" + init_usage, both},
        // Nothing typed is dropped: a /word that is no option and names
        // nothing on the host, and a name too many, are refused by name.
        {{"D2D", "kov", "/zzbackup"}, "", 1,
         invalid + "/zzbackup is not an option of D2D, and the host has no /zzbackup. Usage: kov DOS2DOS|D2D dir "
                   "[dir]\n",
         {}, {}, {"KOVYUF.DIR", "ALPHABIN"}},
        {{"YUFCAT", "/nonexist"}, "", 1,
         invalid + "/nonexist is not an option of YUFCAT, and the host has no /nonexist" + catalog_usage},
        {{"PACK", "kov", "/zz"}, "", 1,
         invalid + "/zz is not an option of PACK, and the host has no /zz. Usage: kov PACK [dir...]\n"},
        {{"CO", "kov", "ALPHABIN", "work", "/NX"}, "", 1,
         invalid + "/NX is not an option of CO, and the host has no /NX" + co_usage, {"kov/KOVYUF.DIR"}, {},
         {"work/ALPHABIN"}},
        {{"CO", "kov", "ALPHABIN", "work", "/S", "extra"}, "", 1,
         invalid + "With 2 KOV names the destination extra must be a directory" + co_usage, {"kov/KOVYUF.DIR"}, {},
         {"work/ALPHABIN"}},
        {{"D2D", "kov", "work", "extra"}, "", 1,
         invalid + "extra is a name too many: D2D takes a source and one destination directory. Usage: kov "
                   "DOS2DOS|D2D dir [dir]\n",
         {}, {}, {"work/KOVYUF.DIR"}},
        // "--" ends the options, before the command word or after it.
        {{"--", "YUFCAT", "-dash"}, "", 0, "", {}, {}, {}, "ALPHABIN"},
        {{"YUFCAT", "--", "-dash"}, "", 0, "", {}, {}, {}, "ALPHABIN"},
        {{"VERIFY", "--", "-dash", "/Q"}, "", 1, "Cannot open file /Q/KOVYUF.DIR.\nThere is no directory /Q.\n",
         {}, {}, {}, "==> /Q <=="},
        // Long names work; one longer than the host takes is named.
        {{"CI", "a.txt", long_name, "/B", "/Q"}, "", 0, "", {}, {}, {}},
        {{"YUFCAT", "@/" + long_name + "/"}, "", 0, "", {}, {}, {}, "ALPHABIN"},
        {{"YUFCAT", std::string(5000, 'n')}, "", 1,
         invalid + "A name of 5000 bytes (" + std::string(40, 'n') +
             "...) is longer than the 4095 bytes a host path may have.\n"},
        // Several names where a user gives several: each in turn, under a
        // heading; exit 1 when any failed.
        {{"YUFCAT", "kov", "disc.imd"}, "", 0, "", {"disc.imd"}, {}, {}, "==> kov <==", {}},
        {{"YUFCAT", "kov", "disc.imd"}, "", 0, "", {}, {}, {}, "\n==> disc.imd <==\nVOLUME LABEL:"},
        {{"YUFCAT", "nosuch", "kov"}, "", 1, "Cannot open file nosuch\\KOVYUF.DIR.\nThere is no directory nosuch.\n",
         {}, {}, {}, "==> kov <==\nVOLUME LABEL:"},
        {{"VERIFY", "kov", long_name, "--json"}, "", 0, "", {}, {}, {}, "{\"source\":\"directory\",\"directory\":\"kov\\\\\"",
         {}, 2},
        {{"PACK", "kov", long_name, "/Q"}, "", 0, "", {}, {}, {}, {}, {"kov/KOVYUF.OLD", long_name + "/KOVYUF.OLD"}, 0},
        {{"PACK", "kov", "work"}, "", 1,
         "Cannot access work\\KOVYUF.DIR.\nThere is no KOVYUF.DIR in work\\: it is not a KOV directory.\n", {}, {}, {},
         "==> work <==",
         {"kov/KOVYUF.OLD"}},
        {{"CI", "a.txt", "b.txt", "work", "/T", "/Q"}, "", 0, "", {}, {}, {}, {}, {"work/A", "work/B"}},
        {{"CI", "a.txt", "b.txt", "work", "/T", "/NNOTE"}, "", 1,
         invalid + "/N names one KOV file: it cannot be given with 2 files" + ci_usage, {}, {}, {"work/KOVYUF.DIR"}},
        {{"CO", "kov", "ALPHABIN", "GAMMABIN", "work", "/S", "/Q"}, "", 0, "", {"kov/KOVYUF.DIR"}, {}, {},
         {}, {"work/ALPHABIN.B", "work/GAMMABIN.B"}},
        // INIT at the end of its input has done nothing; another key quits.
        {{"INIT", "new.imd", "/3"}, "", 1, no_key, {}, {}, {"new.imd"}},
        {with_drives({"INIT", "A", "/3"}), "", 1, no_key, both},
        {{"INIT", "new.imd", "/3"}, "q", 0, "", {}, {}, {"new.imd"}, prompt_a},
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
        if (!r.out_has.empty()) { EXPECT_NE(result.out.find(r.out_has), std::string::npos) << result.out; }
        for (const std::string& p : r.made) { EXPECT_TRUE(fs::exists(m.path(p))) << p; }
        if (r.out_lines >= 0) {
            EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), r.out_lines) << result.out;
        }
    }
}

}  // namespace
}  // namespace kov::faults
