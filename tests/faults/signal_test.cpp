// The real program sent a hang-up, SIGTERM or SIGINT (and a second signal
// while it winds down) at its file-changing system calls in turn, in every
// kind of long operation: it ends by that signal, having cancelled the step
// in progress as F8 would. What was complete stays, with its entry; the
// file being written is gone; KOVYUF.DIR and the data files are read-only;
// a disc image is the old one (or the new one when the save had begun).
#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "faults/fault_support.h"

namespace kov::faults {
namespace {

struct signalled_run {
    bool traced = false;
    int changing_calls = 0;  // of the whole run, the calls after the signal included
    bool sent = false;       // the signal went out before the program ended
    run_result result;
};

// Runs the real program under ptrace; on entry to its `at`-th file-changing
// call (1-based; 0 = never) sends `first`, and `second` (when not 0) at the
// next file-changing call, while the program cleans up. The program then
// runs to its end (at most 60 s).
signalled_run run_kov_signalled(const testing::test_machine& m, const std::vector<std::string>& args, int at,
                                int first, int second = 0) {
    signalled_run s;
    const traced_run t = trace_kov(m, args, "", [&](int call, pid_t pid) {
        if (call == at) {
            ::kill(pid, first);
            s.sent = true;
        }
        if (second != 0 && call == at + 1) { ::kill(pid, second); }
        return at_call::go_on;
    });
    s.traced = t.traced;
    s.changing_calls = t.changing_calls;
    s.result = t.result;
    return s;
}

// Files of `dir` with a write permission bit, and work files of any kind.
std::string writable_or_work_files(const fs::path& dir) {
    std::string found;
    for (const auto& [name, state] : snapshot(dir)) {
        const bool writable = (state.permissions & (fs::perms::owner_write | fs::perms::group_write |
                                                    fs::perms::others_write)) != fs::perms::none;
        const bool work = name.find('$') != std::string::npos || name == "KOVYUF.NEW" || name == "KOVYUF.REN";
        if (writable || work) { found += name + (writable ? " (writable) " : " "); }
    }
    return found;
}

// A DOS text of about 350 KB (several blocks of the conversion, and it
// fits on a disc with the fixture's files): lines of 1 to 90 characters.
std::string large_text() {
    std::string text;
    for (int line = 0; text.size() < 350'000; ++line) {
        text.append(static_cast<std::size_t>(1 + line % 90), static_cast<char>('a' + line % 26));
        text += "\r\n";
    }
    return text;
}

// One operation: how it is set up before each run, its command, and the
// state it must leave after a signal (an empty text when it is sound).
struct situation {
    const char* name;
    std::function<void()> prepare;
    std::vector<std::string> args;
    std::function<std::string()> problems;
};

struct signal_kind {
    const char* name;
    int first;
    int second;
};

constexpr signal_kind signal_kinds[] = {
    {"SIGHUP", SIGHUP, 0},
    {"SIGTERM", SIGTERM, 0},
    {"SIGINT", SIGINT, 0},
    {"SIGHUP, then SIGTERM", SIGHUP, SIGTERM},
};

class FaultSignal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(build_fixture(m));
        testing::write_text_file(m.path("big.txt"), large_text());
        output_capture capture;
        ASSERT_EQ(run_command_line({"kov", "CI", "big.txt", "kov", "/T", "/NMEMO", "/Q"}), 0) << capture.err();
        m.map('B', "blank.imd");
        {
            key_script keys{key_enter};
            ASSERT_EQ(run_command_line({"kov", "INIT", "B", "/3", "/Q"}), 0) << capture.err();
        }
        ASSERT_EQ(machine_end_operation(), 0);
    }
    testing::test_machine m;
};

TEST_F(FaultSignal, EveryLongOperationEndsAsCancelledAndByTheSignal) {
    const saved_copy kov_before(m, m.path("kov"));
    const tree kov_files = snapshot(m.path("kov"));
    const auto blank_image = read_bytes(m.path("blank.imd"));
    const auto fresh = [&](const char* dir) {
        kov_before.put_back(m.path("kov"));
        fs::remove_all(m.path(dir));
        fs::create_directories(m.path(dir));
    };
    // A copy into a new directory: whatever is listed is whole and read-only,
    // nothing is there unlisted (the file being copied is gone).
    const auto copied_files = [&](const char* dir) -> std::string {
        const fs::path to = m.path(dir);
        if (!fs::exists(to / "KOVYUF.DIR")) {
            return snapshot(to).empty() ? "" : "files but no KOVYUF.DIR: " + names_of(snapshot(to));
        }
        expect_consistent(to, kov_files);
        return writable_or_work_files(to);
    };
    const auto kov_unchanged = [&]() -> std::string {
        return snapshot(m.path("kov")) == kov_files ? "" : "kov changed: " + names_of(snapshot(m.path("kov")));
    };
    // Check-out of MEMO with conversion into "out", purging it: before (MEMO
    // listed, its data there, no MEMO.TXT) or after (purged, data gone,
    // MEMO.TXT whole).
    const std::string exported = [&] {
        fs::create_directories(m.path("out"));
        const run_result full = run_kov(m, {"CO", "kov", "MEMO", "out", "/Q"});
        EXPECT_EQ(full.code, 0) << full.err;
        std::string text = text_of(m.path("out/MEMO.TXT"));
        fs::remove(m.path("out/MEMO.TXT"));
        kov_before.put_back(m.path("kov"));
        return text;
    }();
    EXPECT_FALSE(exported.empty());
    const auto checked_out = [&]() -> std::string {
        const bool out = fs::exists(m.path("out/MEMO.TXT"));
        if (!out) { return kov_unchanged(); }
        if (text_of(m.path("out/MEMO.TXT")) != exported) { return "MEMO.TXT is not whole"; }
        const auto entries = live_entries(m.path("kov/KOVYUF.DIR"));
        if (!entries || entries->size() != 3 || fs::exists(m.path("kov/MEMO"))) { return "exported, MEMO not purged"; }
        return writable_or_work_files(m.path("kov"));
    };

    const situation situations[] = {
        {"CI /T of a 350 KB text", [&] { kov_before.put_back(m.path("kov")); },
         {"CI", "big.txt", "kov", "/T", "/NNEWTEXT", "/Q"},
         [&]() -> std::string {
             // Not recorded: the directory as it was. Recorded (the signal
             // came after the entry): it is whole.
             if (!fs::exists(m.path("kov/NEWTEXT"))) { return kov_unchanged(); }
             const auto entries = live_entries(m.path("kov/KOVYUF.DIR"));
             if (!entries || entries->size() != 5) { return "NEWTEXT there without its entry"; }
             return writable_or_work_files(m.path("kov"));
         }},
        {"Y2D into a new directory", [&] { fresh("dst"); }, {"--drive", "A=disc.imd", "Y2D", "A:", "dst", "/Q"},
         [&] { return copied_files("dst"); }},
        {"D2D into a new directory", [&] { fresh("dst"); }, {"D2D", "kov", "dst", "/Q"},
         [&] { return copied_files("dst"); }},
        {"D2Y onto a blank image",
         [&] {
             kov_before.put_back(m.path("kov"));
             write_bytes(m.path("blank.imd"), blank_image);
         },
         {"--drive", "A=blank.imd", "D2Y", "kov", "A:", "/Q"},
         [&]() -> std::string {
             // The old image or the whole new one (the save had begun);
             // nothing beside it.
             const auto image = read_bytes(m.path("blank.imd"));
             if (image != blank_image) {
                 const run_result listing = run_kov(m, {"--drive", "A=blank.imd", "YUFCAT", "A:"});
                 if (listing.code != 0 || listing.out.find("MEMO") == std::string::npos) { return "image half-written"; }
             }
             for (const auto& item : fs::directory_iterator(m.root())) {
                 const std::string name = item.path().filename().string();
                 if (name.starts_with("blank.imd") && name != "blank.imd") { return "left beside the image: " + name; }
                 if (name.starts_with(".blank")) { return "left beside the image: " + name; }
             }
             return kov_unchanged();
         }},
        {"CO with conversion and purge",
         [&] {
             kov_before.put_back(m.path("kov"));
             fs::remove(m.path("out/MEMO.TXT"));
         },
         {"CO", "kov", "MEMO", "out", "/Q"}, checked_out},
    };

    std::string table = "[ figures  ] situation | calls | " ;
    for (const signal_kind& kind : signal_kinds) { table += std::string(kind.name) + " | "; }
    table += "\n";
    for (const situation& s : situations) {
        SCOPED_TRACE(s.name);
        s.prepare();
        const signalled_run full = run_kov_signalled(m, s.args, 0, 0);
        if (!full.traced || full.changing_calls == 0) { GTEST_SKIP() << "ptrace is not available"; }
        ASSERT_EQ(full.result.code, 0) << full.result.err;
        ASSERT_EQ(s.problems(), "") << "after a whole run";
        const int calls = full.changing_calls;
        table += std::string("[ figures  ] ") + s.name + " | " + std::to_string(calls) + " | ";
        for (const signal_kind& kind : signal_kinds) {
            SCOPED_TRACE(kind.name);
            int sound = 0;
            int tries = 0;
            for (const int k : kill_points(calls, 12)) {
                SCOPED_TRACE("signal at file-changing call " + std::to_string(k) + " of " + std::to_string(calls));
                s.prepare();
                const signalled_run run = run_kov_signalled(m, s.args, k, kind.first, kind.second);
                ASSERT_TRUE(run.sent);
                ++tries;
                EXPECT_FALSE(run.result.hung);
                EXPECT_EQ(run.result.signal, kind.first) << "exit code " << run.result.code << ": " << run.result.err;
                EXPECT_NE(run.result.err.find(std::string("kov: stopped by ") + (kind.first == SIGHUP    ? "SIGHUP"
                                                                                : kind.first == SIGTERM ? "SIGTERM"
                                                                                                        : "SIGINT")),
                          std::string::npos)
                    << run.result.err;
                const std::string problems = s.problems();
                EXPECT_EQ(problems, "");
                if (problems.empty() && run.result.signal == kind.first) { ++sound; }
            }
            table += std::to_string(sound) + " of " + std::to_string(tries) + " sound | ";
        }
        table += "\n";
    }
    std::printf("%s", table.c_str());
}

TEST_F(FaultSignal, AWaitForALockEndsAtTheSignal) {
    // This process holds the directory: the check-in waits for it, and a
    // SIGTERM ends the wait at once instead of after the time limit.
    const int held = ::open(m.path("kov").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const tree before = snapshot(m.path("kov"));
    ::setenv("KOV_LOCK_TIMEOUT", "50", 1);
    const fs::path io = io_directory(m);
    testing::write_text_file(io / "stdin", "");
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) { exec_kov(m.root(), io, {"CI", "alpha.bin", "kov", "/B", "/NLOCKED"}, {}); }
    ::unsetenv("KOV_LOCK_TIMEOUT");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, SIGTERM);
    int status = 0;
    const bool ended = !wait_at_most(pid, status, std::chrono::seconds(20));
    const auto waited = std::chrono::steady_clock::now() - started;
    run_result r;
    collect(r, status, io);
    ::close(held);
    ASSERT_TRUE(ended) << "still waiting 20 s after the signal";
    EXPECT_LT(waited, std::chrono::seconds(20));
    EXPECT_EQ(r.signal, SIGTERM) << r.err;
    const std::string notice = "Waiting for another process (PID " + std::to_string(::getpid());
    EXPECT_NE((r.out + r.err).find(notice), std::string::npos) << "the run did not wait: " << r.out << r.err;
    EXPECT_EQ(snapshot(m.path("kov")), before);
}

TEST_F(FaultSignal, AReadOfADiscFromASlowPipeEndsAtTheSignal) {
    // The disc comes through a FIFO whose writer sent a part and went quiet:
    // the catalog waits for the rest, and a SIGTERM ends that wait.
    ASSERT_EQ(::mkfifo(m.path("slow.imd").c_str(), 0600), 0);
    const int writer = ::open(m.path("slow.imd").c_str(), O_RDWR);  // no wait for a reader
    ASSERT_GE(writer, 0);
    const auto image = read_bytes(m.path("disc.imd"));
    ASSERT_GT(image.size(), 4096U);
    ASSERT_EQ(::write(writer, image.data(), 4096), 4096);
    const fs::path io = io_directory(m);
    testing::write_text_file(io / "stdin", "");
    const pid_t pid = ::fork();
    if (pid == 0) { exec_kov(m.root(), io, {"--drive", "A=slow.imd", "YUFCAT", "A:"}, {}); }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, SIGTERM);
    int status = 0;
    const bool ended = !wait_at_most(pid, status, std::chrono::seconds(5));
    ::close(writer);
    run_result r;
    collect(r, status, io);
    ASSERT_TRUE(ended) << "still reading the pipe 5 s after the signal";
    EXPECT_EQ(r.signal, SIGTERM) << r.err;
    EXPECT_EQ(r.out.find("VOLUME LABEL"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kov::faults
