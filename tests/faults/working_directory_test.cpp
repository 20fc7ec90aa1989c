// The real program started in a working directory that was removed, or that
// cannot be read: it says so and exits 1 before it looks at any name, so a
// relative name never lands in the root of drive C: (the host's root).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "faults/fault_support.h"

namespace kov::faults {
namespace {

const std::string gone = "kov: the working directory no longer exists; nothing was done\n";

// Runs `argv` (argv[0] a full path) in `where`, its streams in `io`; with
// `remove` the directory is made for it and removed before the exec. Waits
// at most 60 s.
run_result run_in(const fs::path& io, const fs::path& where, bool remove, const std::vector<std::string>& argv,
                  const std::string& input) {
    fs::create_directories(io);
    testing::write_text_file(io / "stdin", input);
    fs::create_directories(where);
    return run_redirected(where, argv, traced_environment(), io, remove);
}

class FaultWorkingDirectory : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(build_fixture(m)); }
    testing::test_machine m;
};

TEST_F(FaultWorkingDirectory, RemovedOneStopsTheRunBeforeAnyNameIsResolved) {
    // A name nobody else uses in the host's root, where the image went before.
    const std::string in_root = "kov-no-cwd-" + std::to_string(::getpid()) + ".img";
    ASSERT_FALSE(fs::exists("/" + in_root)) << "/" << in_root << " is there already";
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string input;
    } cases[] = {
        {"INIT of a new image on C:", {"INIT", in_root, "/3"}, "\n"},
        {"INIT with C: mapped", {"--drive", "C=" + m.root().string(), "INIT", "x.img", "/3"}, "\n"},
        {"YUFCAT of a directory", {"YUFCAT", "kov"}, ""},
        {"check-in", {"CI", "alpha.bin", "kov", "/B", "/Q"}, ""},
        {"the help", {"--help"}, ""},
    };
    const tree before = snapshot(m.root());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv = {KOV_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const run_result r = run_in(io_directory(m), m.path("gone"), true, argv, c.input);
        const bool made_in_root = fs::exists("/" + in_root);
        if (made_in_root) { fs::remove("/" + in_root); }
        EXPECT_FALSE(made_in_root) << "an image was made in the host's root";
        EXPECT_FALSE(r.hung);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, gone);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(snapshot(m.root()), before);
    }
}

// A working directory that the kernel cannot give (getcwd failing as it does
// for a path it cannot read back) is refused the same way, with the reason.
TEST_F(FaultWorkingDirectory, UnreadableOneStopsTheRunWithTheReason) {
    const std::string strace = "/usr/bin/strace";
    if (::access(strace.c_str(), X_OK) != 0) { GTEST_SKIP() << "strace is not installed"; }
    const tree before = snapshot(m.root());
    const std::vector<std::string> argv = {strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=getcwd",
                                           "-e", "inject=getcwd:error=EACCES:when=1", KOV_BINARY,
                                           "CI", "alpha.bin", "kov", "/B", "/Q"};
    const run_result r = run_in(io_directory(m), m.path("here"), false, argv, "");
    if (r.err.find("strace:") != std::string::npos) { GTEST_SKIP() << "strace cannot inject here: " << r.err; }
    fs::remove(m.path("here"));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "kov: the working directory cannot be read (Permission denied); nothing was done\n");
    EXPECT_EQ(snapshot(m.root()), before);
}

}  // namespace
}  // namespace kov::faults
