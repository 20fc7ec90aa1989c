// The real program run as a script runs it: the place named on the command
// line is the place used, or the run says why not and exits 1 having done
// nothing; machine options count wherever they stand; a wait nobody can
// answer starts nothing; a bad lock timeout is refused; VERIFY tells a
// script what it found when asked to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "faults/fault_support.h"

namespace kov::faults {
namespace {

using testing::test_machine;
using testing::write_text_file;

// In the test root: kovdir (MEMO), back (CRLF, an ASCII file), Work (a KOV
// directory holding OLD) beside an empty WORK, lost (GONE, its data file
// deleted), disc.img (a YUF disc holding kovdir's files), memo.txt and
// Memo.Txt. Built in-process with the program's own commands.
void build_places(test_machine& m) {
    write_text_file(m.path("memo.txt"), "memo\n");
    write_text_file(m.path("Memo.Txt"), "the other memo\n");
    write_text_file(m.path("crlf.txt"), "one\ntwo\n");
    for (const char* dir : {"kovdir", "back", "Work", "WORK", "lost"}) { fs::create_directories(m.path(dir)); }
    output_capture capture;
    const std::vector<std::vector<std::string>> steps = {
        {"kov", "CI", "memo.txt", "kovdir", "/B", "/NMEMO", "/Q"},
        {"kov", "CI", "crlf.txt", "back", "/T", "/NCRLF", "/Q"},
        {"kov", "CI", "memo.txt", "Work", "/B", "/NOLD", "/Q"},
        {"kov", "CI", "memo.txt", "lost", "/B", "/NGONE", "/Q"},
    };
    for (const auto& step : steps) { ASSERT_EQ(run_command_line(step), 0) << step[3] << capture.err(); }
    fs::remove(m.path("lost/GONE"));
    ASSERT_NO_FATAL_FAILURE(make_disc_of(m, "disc.img", "kovdir"));
}

struct place_row {
    const char* what;
    std::vector<std::string> args;  // "@" at the start stands for the test root
    int code;
    std::string err_has;               // in standard error ("" = it must be empty)
    std::string out_has;               // in standard output
    std::vector<std::string> made;     // below the test root afterwards
    std::vector<std::string> absent;   // not there afterwards
    const char* lock_timeout = nullptr;
    std::string input = {};
};

TEST(PlaceNamed, EachRowDoesWhatItsArgumentsSay) {
    const std::string no_enter = "No [Enter] before the end of the input: nothing was done.\n";
    const std::string wait_prompt = "Hit [Enter] to start.";
    const std::string twenty_digits(20, '9');
    const std::vector<place_row> rows = {
        // A host path through a directory that is not there is refused.
        {"Y2D into a path under a missing directory", {"Y2D", "disc.img", "@/backup/kov"}, 1,
         "Cannot use @/backup/kov: there is no directory @/backup.\n", "", {}, {"KOVYUF.DIR", "MEMO", "backup"}},
        {"D2D into the README's example, W of work no option", {"D2D", "kovdir", "@/backup/work"}, 1,
         "Cannot use @/backup/work: there is no directory @/backup.\n", "", {}, {"KOVYUF.DIR", "MEMO"}},
        {"D2Y from a missing path, not also /W", {"D2Y", "@/nonexist/work", "disc.img"}, 1,
         "Cannot use @/nonexist/work: there is no directory @/nonexist.\n", "", {}, {}},
        {"a host path that is there is used", {"D2D", "kovdir", "@/back", "/Q"}, 0, "", "", {"back/MEMO"}, {}},
        {"/N/S stays an option", {"CO", "kovdir", "MEMO", "@/back", "/N/S", "/Q"}, 0, "", "",
         {"back/MEMOB", "kovdir/MEMO"}, {}},
        // The spelling typed is looked up first, and kept for what is made.
        {"YUFCAT Work beside WORK", {"YUFCAT", "Work"}, 0, "", "OLD", {}, {}},
        {"CI into Work beside WORK", {"CI", "Memo.Txt", "Work", "/T", "/Q"}, 0, "", "", {"Work/MEMO"},
         {"WORK/KOVYUF.DIR", "WORK/MEMO"}},
        {"CI of memo.txt, not Memo.Txt", {"CI", "memo.txt", "WORK", "/B", "/NPICK", "/Q"}, 0, "", "",
         {"WORK/PICK", "Memo.Txt"}, {}},
        {"CO to a typed name", {"CO", "kovdir", "MEMO", "out.txt", "/S", "/Q"}, 0, "", "", {"kovdir/out.txt"},
         {"kovdir/OUT.TXT"}},
        {"CO to a typed name in the source directory", {"CO", "back", "CRLF", "out_crlf.txt", "/Q"}, 0, "", "",
         {"back/out_crlf.txt"}, {"back/OUT_CRLF.TXT"}},
        {"a name the program derives stays upper case", {"CO", "kovdir", "MEMO", "back", "/S", "/Q"}, 0, "", "",
         {"back/MEMOB"}, {}},
        // Machine options anywhere; one that does not apply is refused.
        {"YUFCAT --json after the command", {"YUFCAT", "--json", "kovdir"}, 0, "", "\"directory\": \"kovdir\\\\\"",
         {}, {}},
        {"--map after the argument", {"YUFCAT", "disc.img", "--map"}, 0, "", "KEY:  # label", {}, {}},
        {"--json with Y2D", {"--json", "Y2D", "disc.img", "new"}, 1,
         "kov: --json applies to YUFCAT and VERIFY only, not to Y2D (see kov --help).\n", "", {}, {"new"}},
        {"--status with YUFCAT", {"YUFCAT", "kovdir", "--status"}, 1, "--status applies to VERIFY only", "", {}, {}},
        {"an unknown --word is named", {"YUFCAT", "kovdir", "--jsn"}, 1, "--jsn", "", {}, {}},
        // "--" ends the machine options and the command's: --status is a
        // directory, verified after lost, and not there.
        {"-- ends the machine options", {"VERIFY", "lost", "--", "--status"}, 1,
         "Cannot open file --status\\KOVYUF.DIR.", "< MISSING >", {}, {}},
        // A wait nobody can answer starts nothing.
        {"/W at the end of the input", {"D2D", "kovdir", "out", "/W", "/Q"}, 1, no_enter, wait_prompt, {},
         {"out/KOVYUF.DIR"}},
        {"/W answered", {"D2D", "kovdir", "WORK", "/W", "/Q"}, 0, "", wait_prompt, {"WORK/MEMO"}, {}, nullptr,
         "\n"},
        // KOV_LOCK_TIMEOUT must be whole seconds.
        {"lock timeout abc", {"YUFCAT", "kovdir"}, 1, "KOV_LOCK_TIMEOUT=abc is not a whole number", "", {}, {},
         "abc"},
        {"lock timeout -1", {"YUFCAT", "kovdir"}, 1, "KOV_LOCK_TIMEOUT=-1 is not", "", {}, {}, "-1"},
        {"lock timeout 0.5", {"YUFCAT", "kovdir"}, 1, "KOV_LOCK_TIMEOUT=0.5 is not", "", {}, {}, "0.5"},
        {"lock timeout 1e3", {"YUFCAT", "kovdir"}, 1, "KOV_LOCK_TIMEOUT=1e3 is not", "", {}, {}, "1e3"},
        {"lock timeout of 20 digits", {"CI", "memo.txt", "WORK", "/B", "/Q"}, 1,
         "KOV_LOCK_TIMEOUT=" + twenty_digits + " is not", "", {}, {"WORK/KOVYUF.DIR"}, twenty_digits.c_str()},
        {"lock timeout 0", {"YUFCAT", "kovdir"}, 0, "", "MEMO", {}, {}, "0"},
        // VERIFY: exit 0 as ever, 2 with --status when something is left wrong.
        {"VERIFY of a damaged directory", {"VERIFY", "lost"}, 0, "", "< MISSING >", {}, {}},
        {"VERIFY --status, nothing repaired", {"VERIFY", "lost", "--status"}, 2, "", "< MISSING >", {}, {}},
        {"VERIFY --status, repaired", {"VERIFY", "--status", "lost"}, 0, "", "< MISSING >", {}, {}, nullptr, "P"},
        {"VERIFY --json --status", {"VERIFY", "lost", "--json", "--status"}, 2, "", "\"clean\": false", {}, {}},
        {"VERIFY --status of a sound directory", {"VERIFY", "kovdir", "--status"}, 0, "", "< OK >", {}, {}},
    };
    for (const place_row& r : rows) {
        SCOPED_TRACE(r.what);
        test_machine m;
        ASSERT_NO_FATAL_FAILURE(build_places(m));
        const std::vector<std::string> args = rooted(m, r.args);
        if (r.lock_timeout != nullptr) { ::setenv("KOV_LOCK_TIMEOUT", r.lock_timeout, 1); }
        run_options options;
        options.input = r.input;
        const run_result result = run_kov(m, args, options);
        ::unsetenv("KOV_LOCK_TIMEOUT");
        EXPECT_FALSE(result.hung);
        EXPECT_EQ(result.code, r.code) << result.err;
        if (r.err_has.empty()) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_NE(result.err.find(rooted(m, r.err_has)), std::string::npos) << result.err;
        }
        if (!r.out_has.empty()) { EXPECT_NE(result.out.find(r.out_has), std::string::npos) << result.out; }
        if (r.out_has != wait_prompt) { EXPECT_EQ(result.out.find(wait_prompt), std::string::npos) << "waited"; }
        for (const std::string& p : r.made) { EXPECT_TRUE(fs::exists(m.path(p))) << p; }
        for (const std::string& p : r.absent) { EXPECT_FALSE(fs::exists(m.path(p))) << p; }
    }
}

}  // namespace
}  // namespace kov::faults
