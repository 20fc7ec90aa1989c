// Unix absolute paths on the command line: host paths where the host has
// them, never options and never searched for the Q and W letters; other
// arguments beginning with "/" stay options.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frame/command_line.h"
#include "support/command_run.h"
#include "support/test_machine.h"

namespace kov {
namespace {

using testing::run;
using testing::run_clean;
using testing::test_machine;
using testing::write_text_file;

// "@" at the start of an argument stands for the test root as a Unix path.
std::vector<std::string> with_root(const test_machine& m, const std::vector<std::string>& args) {
    std::vector<std::string> out = {"kov"};
    for (const std::string& a : args) {
        // "@/src" becomes the root followed by "/src". "C:@/src" drops three characters and puts
        // the drive back in front of the root. Anything else passes unchanged.
        out.push_back(a.starts_with("@") ? m.root().string() + a.substr(1)
                      : a.starts_with("C:@") ? "C:" + m.root().string() + a.substr(3)
                                             : a);
    }
    return out;
}

// Every row runs on a fresh machine with the same files and is judged by exit code, exact error
// text, output and the files that exist afterwards.
TEST(FrameHostPaths, ArgumentsBeginningWithASlash) {
    struct row {
        const char* what;
        std::vector<std::string> args;
        int code;
        std::vector<std::string> made;    // below the test root afterwards
        std::vector<std::string> absent;  // not there afterwards
        std::string out_has;              // in standard output ("" = output must be empty)
        std::string err;
    };
    const std::string done = "File successfully checked in.\n";
    const std::string wait = "Please make sure all disc(s) are in drive.";
    // The path qw/quiz.txt holds both letters on purpose: if it were searched, q would suppress
    // the success message and w would print the prompt. With no destination the directory file
    // lands beside the text file, as the "/Q stays an option" row shows, so its absence from qw
    // elsewhere proves that the absolute destination was understood.
    const std::vector<row> rows = {
        {"D2D between absolute paths", {"D2D", "@/src", "@/dst", "/Q"}, 0, {"dst/KOVYUF.DIR", "dst/MEMO"},
         {"KOVYUF.DIR"}, "", ""},
        {"YUFCAT of an absolute directory", {"YUFCAT", "@/src"}, 0, {}, {}, "memo          ASCII", ""},
        {"C:/path keeps working", {"YUFCAT", "C:@/src"}, 0, {}, {}, "memo          ASCII", ""},
        {"the q and w of a path are no letters", {"CI", "@/qw/quiz.txt", "dst", "/T"}, 0, {"dst/KOVYUF.DIR"},
         {"qw/KOVYUF.DIR"}, done, ""},
        {"an absolute destination is a directory", {"CI", "@/qw/quiz.txt", "@/dst", "/T", "/Q"}, 0,
         {"dst/QUIZ"}, {"qw/KOVYUF.DIR"}, "", ""},
        {"a missing directory under an existing one", {"CI", "@/qw/quiz.txt", "@/nodir", "/T"}, 1, {},
         {"qw/KOVYUF.DIR"}, "", "Invalid destination directory!\n"},
        {"/Q stays an option", {"CI", "@/qw/quiz.txt", "/T", "/Q"}, 0, {"qw/KOVYUF.DIR"}, {}, "", ""},
        {"/N/S stays an option", {"CO", "@/src", "memo", "/N/S", "/Q"}, 0, {"src/MEMO", "src/MEMOA"}, {}, "", ""},
        {"/NS stays an option", {"CO", "src", "memo", "@/dst", "/NS", "/Q"}, 0, {"src/MEMO", "dst/MEMOA"}, {},
         "", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Rows create files in src, dst and qw, so sharing one root would let an earlier row
        // satisfy a later row's checks.
        test_machine m;
        std::filesystem::create_directories(m.path("src"));
        std::filesystem::create_directories(m.path("dst"));
        write_text_file(m.path("memo.txt"), "a\n");
        write_text_file(m.path("qw/quiz.txt"), "q\n");
        // Checks memo in under src, which the D2D, YUFCAT and CO rows need as their source. A
        // failure here ends the whole test, because those rows would then mean nothing.
        ASSERT_EQ(run_clean({"kov", "CI", "memo.txt", "src", "/T", "/Nmemo", "/Q"}), 0);

        const testing::run_result result = run(with_root(m, r.args));
        EXPECT_EQ(result.code, r.code);
        EXPECT_EQ(result.err, r.err);
        // Empty needs its own branch, because searching for an empty string succeeds in any
        // output.
        if (r.out_has.empty()) {
            EXPECT_EQ(result.out, "");
        } else {
            EXPECT_NE(result.out.find(r.out_has), std::string::npos) << result.out;
        }
        // Checked for every row, including those that fail, since none of them passes a W option.
        EXPECT_EQ(result.out.find(wait), std::string::npos) << "waited for Enter";
        for (const std::string& p : r.made) { EXPECT_TRUE(std::filesystem::exists(m.path(p))) << p; }
        for (const std::string& p : r.absent) { EXPECT_FALSE(std::filesystem::exists(m.path(p))) << p; }
    }
}

}  // namespace
}  // namespace kov
