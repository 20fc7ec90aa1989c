// A whole-disc copy and another run on one of its discs never interleave:
// two real runs, the first held (ptrace) at its first file-changing call
// once it has the disc they share open, the second started meanwhile. The
// second waits (it says so and writes nothing) until the first has
// finished, and the discs end as the two runs one after the other leave
// them.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <sstream>

#include <sys/stat.h>

#include "faults/fault_support.h"
#include "faults/race_support.h"

namespace kov::faults {
namespace {

using namespace std::chrono_literals;

// Whether the process holds a lock on the file now at `path` (its lines
// in /proc/locks: "1: FLOCK ADVISORY WRITE pid major:minor:inode 0 EOF").
bool holds_lock(pid_t pid, const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) { return false; }
    std::istringstream lines(text_of("/proc/locks"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string id, kind, advisory, mode, file;
        long holder = 0;
        if (!(fields >> id >> kind >> advisory >> mode >> holder >> file)) { continue; }
        if (holder == pid && file.ends_with(":" + std::to_string(info.st_ino))) { return true; }
    }
    return false;
}

// Whether the process is still running (it is not reaped here).
bool running(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// Waits up to 20 s for `text` in the file while the process runs.
bool shows(pid_t pid, const fs::path& file, const std::string& text) {
    for (int i = 0; i < 2000; ++i) {
        if (text_of(file).find(text) != std::string::npos) { return true; }
        if (!running(pid)) { return text_of(file).find(text) != std::string::npos; }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

struct wait_case {
    const char* name;
    std::vector<std::string> first;   // held once it has `shared` open
    std::vector<std::string> second;  // started while the first is held
    const char* shared;               // the disc both use
};

void PrintTo(const wait_case& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> disc_copy = {"Y2Y", "source.img", "dest.img", "/Q"};

const wait_case wait_cases[] = {
    {"CopyWaitsForAWriterOfItsDestination", {"D2Y", "more", "dest.img", "/Q"}, disc_copy, "dest.img"},
    {"CopyWaitsForAWriterOfItsSource", {"D2Y", "more", "source.img", "/Q"}, disc_copy, "source.img"},
    {"AWriterOfTheDestinationWaitsForTheCopy", disc_copy, {"D2Y", "more", "dest.img", "/Q"}, "dest.img"},
    {"AWriterOfTheSourceWaitsForTheCopy", disc_copy, {"D2Y", "more", "source.img", "/Q"}, "source.img"},
    {"AReaderOfTheDestinationWaitsForTheCopy", disc_copy, {"Y2D", "dest.img", "back", "/Q"}, "dest.img"},
};

class DiscCopyWait : public ::testing::TestWithParam<wait_case> {
protected:
    void SetUp() override {
        // One clock for every run: the discs the runs stamp compare byte for byte.
        ::setenv("SOURCE_DATE_EPOCH", "1057062896", 1);
        ASSERT_NO_FATAL_FAILURE(build_fixture(m));
        ASSERT_NO_FATAL_FAILURE(build_second_directory(m));
        ASSERT_NO_FATAL_FAILURE(make_disc_of(m, "source.img", "kov"));
        ASSERT_NO_FATAL_FAILURE(make_disc_of(m, "dest.img", "one"));
        // `more`: a file that neither disc holds.
        fs::create_directories(m.path("more"));
        write_bytes(m.path("delta.bin"), tagged_bytes(5, 40));
        ASSERT_EQ(run_kov(m, {"CI", "delta.bin", "more", "/B", "/Q"}).code, 0);
        fs::create_directories(m.path("back"));
        start = snapshot(m.root());
    }
    void TearDown() override { ::unsetenv("SOURCE_DATE_EPOCH"); }
    // Puts back the state the runs begin from.
    void restore() {
        fs::remove_all(m.path("back"));
        fs::create_directories(m.path("back"));
        for (const char* image : {"source.img", "dest.img"}) {
            write_bytes(m.path(image), start.at(image).bytes);
        }
    }

    testing::test_machine m;
    tree start;
};

TEST_P(DiscCopyWait, TheSecondRunWaitsAndTheDiscsEndAsAfterOneThenTheOther) {
    const wait_case& c = GetParam();
    // The two runs one after the other.
    const run_result one = run_kov(m, c.first);
    ASSERT_EQ(one.code, 0) << one.err;
    const run_result other = run_kov(m, c.second);
    ASSERT_EQ(other.code, 0) << other.err;
    const tree after = snapshot(m.root());
    ASSERT_NE(after, start);
    restore();

    bool met = false;
    std::optional<child_run> second;
    shared_times times;
    const traced_run first = trace_kov(m, c.first, "", [&](int, pid_t pid) {
        if (met || !holds_lock(pid, m.path(c.shared))) { return at_call::go_on; }
        met = true;
        const tree before = snapshot(m.root());
        second = start_child(m, c.second, 0, nullptr, times);
        EXPECT_TRUE(shows(second->pid, second->io / "stderr", "Waiting for another run of the program to finish with"))
            << text_of(second->io / "stderr");
        // Still waiting a while later, and nothing written meanwhile.
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(running(second->pid));
        EXPECT_EQ(snapshot(m.root()), before);
        return at_call::go_on;
    });
    if (!first.traced) { GTEST_SKIP() << "ptrace is not available"; }
    EXPECT_EQ(first.result.code, 0) << first.result.err;
    ASSERT_TRUE(met) << "the first run made no change with " << c.shared << " locked";
    std::vector<child_run> children{*second};
    await_children(children, steady_us() + 60'000'000, true);
    const run_result waited = finish_child(children[0]);
    EXPECT_EQ(waited.code, 0) << waited.err;
    EXPECT_FALSE(waited.hung);
    EXPECT_EQ(snapshot(m.root()), after);
}

INSTANTIATE_TEST_SUITE_P(Runs, DiscCopyWait, ::testing::ValuesIn(wait_cases),
                         [](const ::testing::TestParamInfo<wait_case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kov::faults
