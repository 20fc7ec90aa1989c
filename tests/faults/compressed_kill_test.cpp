// The real program at work on a gzip image, killed (SIGKILL) before each of
// its file-changing system calls in turn: the image is the old disc or the
// new one, and what the run had made for its work goes with it: the
// unpacked copy under TMPDIR is removed by the next run that unpacks an
// image, a save's copy beside the image has no name until the moment it
// replaces the image, and one left at that moment is removed by the next run
// that writes the image. Messages about the disc inside name the user's
// file, never the unpacked copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "faults/fault_support.h"
#include "platform/media/compressed_images.h"

namespace kov::faults {
namespace {

using disc_media::compression;

// Sets TMPDIR for as long as it lives (the children inherit it).
class tmpdir_setting {
public:
    explicit tmpdir_setting(const fs::path& path) {
        if (const char* old = std::getenv("TMPDIR"); old != nullptr) {
            old_ = old;
            had_ = true;
        }
        ::setenv("TMPDIR", path.c_str(), 1);
    }
    ~tmpdir_setting() {
        if (had_) {
            ::setenv("TMPDIR", old_.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    tmpdir_setting(const tmpdir_setting&) = delete;
    tmpdir_setting& operator=(const tmpdir_setting&) = delete;

private:
    std::string old_;
    bool had_ = false;
};

// The names in `dir`.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) { names.push_back(entry.path().filename().string()); }
    std::sort(names.begin(), names.end());
    return names;
}

std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) { text += n + " "; }
    return text;
}

class FaultCompressedKill : public ::testing::Test {
protected:
    // disc.imd.gz: the fixture's disc, packed; one/ a directory with another
    // file, copied onto it by the run that is killed.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(build_fixture(m));
        ASSERT_NO_FATAL_FAILURE(build_second_directory(m));
        old_image = disc_media::compress(compression::gzip, read_bytes(m.path("disc.imd")));
        write_bytes(m.path("disc.imd.gz"), old_image);
        fs::create_directories(tmp);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(tmp, ec);
    }
    // The names beside the image that are neither the fixture's nor the image.
    std::vector<std::string> beside_image() const {
        std::vector<std::string> extra;
        for (const std::string& name : names_in(m.root())) {
            if (name.starts_with(".disc.imd.gz")) { extra.push_back(name); }
        }
        return extra;
    }
    // The files the disc in the image lists (YUFCAT's lines).
    std::string catalog() {
        const run_result r = run_kov(m, {"--drive", "A=disc.imd.gz", "YUFCAT", "A:"});
        EXPECT_EQ(r.code, 0) << r.err;
        return r.out;
    }

    testing::test_machine m;
    fs::path tmp = m.root().string() + ".tmp";
    tmpdir_setting tmpdir{tmp};
    std::vector<std::uint8_t> old_image;
};

TEST_F(FaultCompressedKill, AKilledRunLeavesNothingThatTheNextRunKeeps) {
    const std::vector<std::string> copy = {"--drive", "A=disc.imd.gz", "D2Y", "one", "A:", "/Q"};
    const std::string old_catalog = catalog();
    const traced_run full = run_kov_until(m, copy, 0);
    if (!full.traced || full.changing_calls == 0) { GTEST_SKIP() << "ptrace is not available"; }
    ASSERT_EQ(full.result.code, 0) << full.result.err;
    const std::string new_catalog = catalog();
    ASSERT_NE(new_catalog, old_catalog);
    EXPECT_TRUE(fs::is_empty(tmp)) << listed(names_in(tmp));
    EXPECT_TRUE(beside_image().empty()) << listed(beside_image());

    int old_seen = 0;
    int new_seen = 0;
    int copies_left = 0;   // unpacked copies under TMPDIR right after a kill
    int temps_beside = 0;  // named copies beside the image right after a kill
    const std::vector<int> points = kill_points(full.changing_calls, 200);
    for (const int k : points) {
        SCOPED_TRACE("killed at file-changing call " + std::to_string(k) + " of " +
                     std::to_string(full.changing_calls));
        write_bytes(m.path("disc.imd.gz"), old_image);
        const traced_run t = run_kov_until(m, copy, k);
        ASSERT_TRUE(t.killed);
        if (!fs::is_empty(tmp)) { ++copies_left; }
        if (!beside_image().empty()) { ++temps_beside; }
        // The image is one of the two discs.
        const std::string now = catalog();
        if (now == old_catalog) {
            ++old_seen;
        } else {
            EXPECT_EQ(now, new_catalog);
            ++new_seen;
        }
        // That run unpacked the image too: the killed run's copy is gone.
        EXPECT_TRUE(fs::is_empty(tmp)) << "left under TMPDIR: " << listed(names_in(tmp));
        // The next run that writes the image removes a copy left beside it.
        const run_result again = run_kov(m, copy);
        ASSERT_EQ(again.code, 0) << again.err;
        EXPECT_TRUE(beside_image().empty()) << "left beside the image: " << listed(beside_image());
        EXPECT_TRUE(fs::is_empty(tmp)) << "left under TMPDIR: " << listed(names_in(tmp));
        EXPECT_EQ(catalog(), new_catalog);
    }
    std::printf("gzip image killed at %zu of %d file-changing calls: old disc %d, new disc %d; right after the "
                "kill an unpacked copy under TMPDIR %d times, a named copy beside the image %d times; after the "
                "next runs nothing left\n",
                points.size(), full.changing_calls, old_seen, new_seen, copies_left, temps_beside);
    EXPECT_GT(old_seen, 0);
    EXPECT_GT(new_seen, 0);
}

// A run of this user that is still at work keeps its copy: only a copy
// whose run is gone is removed.
TEST_F(FaultCompressedKill, ACopyOfARunStillAtWorkIsKept) {
    const std::vector<std::string> copy = {"--drive", "A=disc.imd.gz", "D2Y", "one", "A:", "/Q"};
    bool checked = false;
    const traced_run t = trace_kov(m, copy, "", [&](int, pid_t) {
        if (checked || fs::is_empty(tmp)) { return at_call::go_on; }
        // Held at a call with its copy made: another run unpacks an image.
        const std::vector<std::string> before = names_in(tmp);
        write_bytes(m.path("other.img.gz"), old_image);
        const run_result other = run_kov(m, {"--drive", "A=other.img.gz", "YUFCAT", "A:"});
        EXPECT_EQ(other.code, 0) << other.err;
        EXPECT_EQ(names_in(tmp), before) << "the copy of a run at work was removed";
        checked = true;
        return at_call::go_on;
    });
    if (!t.traced) { GTEST_SKIP() << "ptrace is not available"; }
    EXPECT_TRUE(checked);
    EXPECT_EQ(t.result.code, 0) << t.result.err;
    EXPECT_TRUE(fs::is_empty(tmp)) << listed(names_in(tmp));
}

std::string strace_program() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/strace";
        if (::access(candidate.c_str(), X_OK) == 0) { return candidate; }
    }
    return {};
}

// A failed flush in the save of the disc inside, then of the image: each
// message names the image the user gave.
TEST_F(FaultCompressedKill, MessagesNameTheUsersImageNotTheUnpackedCopy) {
    const std::string strace = strace_program();
    if (strace.empty()) { GTEST_SKIP() << "strace is not installed"; }
    int failed = 0;
    for (const int when : {1, 2, 3}) {
        SCOPED_TRACE("fsync " + std::to_string(when) + " fails");
        write_bytes(m.path("disc.imd.gz"), old_image);
        const fs::path io = io_directory(m);
        testing::write_text_file(io / "stdin", "");
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int in = ::open((io / "stdin").c_str(), O_RDONLY);
            const int out = ::open((io / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open((io / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (::chdir(m.root().c_str()) != 0 || in < 0 || out < 0 || err < 0) { ::_exit(126); }
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            const std::string inject = "inject=fsync:error=EIO:when=" + std::to_string(when);
            std::vector<std::string> args = {strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e", inject,
                                             KOV_BINARY, "--drive", "A=disc.imd.gz", "D2Y", "one", "A:", "/Q"};
            std::vector<char*> argv;
            for (std::string& a : args) { argv.push_back(a.data()); }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        run_result r;
        int status = 0;
        r.hung = wait_at_most_a_minute(pid, status);
        collect(r, status, io);
        if (r.code == 0) { continue; }  // that flush was not one of the save's
        ++failed;
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find("The disc image " + m.path("disc.imd.gz").string()), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(tmp.string()), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("kov-unpacked"), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_empty(tmp)) << listed(names_in(tmp));
    }
    EXPECT_GT(failed, 0) << "no injected flush failed the save";
}

}  // namespace
}  // namespace kov::faults
