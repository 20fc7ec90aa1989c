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
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (std::string& a : args) { pointers.push_back(a.data()); }
    pointers.push_back(nullptr);
    std::vector<std::string> env = traced_environment();
    std::vector<char*> env_pointers;
    for (std::string& e : env) { env_pointers.push_back(e.data()); }
    env_pointers.push_back(nullptr);
    const std::string dir = where.string();
    const std::string in = (io / "stdin").string();
    const std::string out = (io / "stdout").string();
    const std::string err = (io / "stderr").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0 || (remove && ::rmdir(dir.c_str()) != 0)) { ::_exit(126); }
        const int in_fd = ::open(in.c_str(), O_RDONLY);
        const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in_fd < 0 || out_fd < 0 || err_fd < 0) { ::_exit(126); }
        ::dup2(in_fd, 0);
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        ::execve(pointers[0], pointers.data(), env_pointers.data());
        ::_exit(127);
    }
    run_result r;
    int status = 0;
    r.hung = wait_at_most_a_minute(pid, status);
    collect(r, status, io);
    return r;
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
