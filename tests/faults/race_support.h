// Helpers of the race and kill tests: runs of the real program started
// together behind a barrier and timed with the steady clock, a run killed
// after a random delay, a reader that describes what is wrong with a KOV
// directory instead of failing, and the table of figures the tests print.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "faults/fault_support.h"
#include "subsystem/dos_names.h"
#include "volume/yuf_volume.h"

namespace kov::faults {

// A sanitizer build of the program runs several times slower: the tests try
// fewer times there, so that the suite stays bounded in time.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitizer_build = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool sanitizer_build = true;
#else
inline constexpr bool sanitizer_build = false;
#endif
#else
inline constexpr bool sanitizer_build = false;
#endif

inline int tries(int plain) { return sanitizer_build ? std::max(plain / 5, 4) : plain; }

// Microseconds on the steady clock, which all processes of the machine share.
inline std::int64_t steady_us() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// The lock wait the runs are given: long enough for a pair to take turns.
inline constexpr const char* lock_timeout_seconds = "30";

// ---- children --------------------------------------------------------------------

// One started run of the program: its own stream files, a process descriptor
// to wait on, and the times it started (after the barrier) and ended.
struct child_run {
    pid_t pid = -1;
    int pidfd = -1;
    fs::path io;
    std::int64_t start_us = 0;
    std::int64_t end_us = 0;
    bool ended = false;
    bool killed_late = false;  // still running at the deadline
    int status = 0;
};

// Pages shared with the children: each writes the time it left the barrier.
class shared_times {
public:
    shared_times() {
        void* p = ::mmap(nullptr, sizeof(std::int64_t) * slots, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                         -1, 0);
        if (p != MAP_FAILED) { times_ = static_cast<std::int64_t*>(p); }
    }
    ~shared_times() {
        if (times_ != nullptr) { ::munmap(times_, sizeof(std::int64_t) * slots); }
    }
    shared_times(const shared_times&) = delete;
    shared_times& operator=(const shared_times&) = delete;
    void put(int i, std::int64_t t) {
        if (times_ != nullptr) { times_[i] = t; }
    }
    [[nodiscard]] std::int64_t get(int i) const { return times_ != nullptr ? times_[i] : 0; }

private:
    static constexpr int slots = 8;
    std::int64_t* times_ = nullptr;
};

// Children block reading the pipe until the parent closes its end: then all
// of them see the end of the file at once and go.
class start_barrier {
public:
    start_barrier() {
        if (::pipe(fds_.data()) != 0) { fds_ = {-1, -1}; }
    }
    ~start_barrier() {
        close_end(0);
        close_end(1);
    }
    start_barrier(const start_barrier&) = delete;
    start_barrier& operator=(const start_barrier&) = delete;
    // In the child.
    void wait() {
        close_end(1);
        char byte = 0;
        while (::read(fds_[0], &byte, 1) > 0) {}
        close_end(0);
    }
    // In the parent.
    void release() {
        close_end(0);
        close_end(1);
    }

private:
    void close_end(int i) {
        if (fds_[static_cast<std::size_t>(i)] >= 0) { ::close(fds_[static_cast<std::size_t>(i)]); }
        fds_[static_cast<std::size_t>(i)] = -1;
    }
    std::array<int, 2> fds_{};
};

inline int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Forks one run of the program with `args` in the test root; with a barrier
// it waits there first. Its start time goes into `times` at `index`.
inline child_run start_child(const testing::test_machine& m, const std::vector<std::string>& args, int index,
                             start_barrier* barrier, shared_times& times) {
    child_run c;
    c.io = m.root();
    c.io += ".io" + std::to_string(index);
    fs::create_directories(c.io);
    testing::write_text_file(c.io / "stdin", "");
    c.pid = ::fork();
    if (c.pid == 0) {
        ::setenv("KOV_LOCK_TIMEOUT", lock_timeout_seconds, 1);
        if (barrier != nullptr) { barrier->wait(); }
        times.put(index, steady_us());
        exec_kov(m.root(), c.io, args, {});
    }
    c.pidfd = open_pidfd(c.pid);
    return c;
}

// Waits until every child has ended or `deadline` (steady clock) has come,
// taking each end time as its exit is seen. Children still running then are
// killed (SIGKILL) when `kill_late`, else left running.
inline void await_children(std::vector<child_run>& children, std::int64_t deadline_us, bool kill_late) {
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<child_run*> open;
        for (child_run& c : children) {
            if (c.ended) { continue; }
            if (c.pidfd >= 0) {
                fds.push_back({c.pidfd, POLLIN, 0});
                open.push_back(&c);
            } else if (::waitpid(c.pid, &c.status, WNOHANG) == c.pid) {
                // No process descriptors here: the exit is seen by polling.
                c.ended = true;
                c.end_us = steady_us();
            }
        }
        const bool all_ended = std::all_of(children.begin(), children.end(), [](const child_run& c) { return c.ended; });
        if (all_ended) { return; }
        const std::int64_t left_us = deadline_us - steady_us();
        if (left_us <= 0) { break; }
        if (fds.empty()) {
            ::usleep(200);
            continue;
        }
        const int ms = static_cast<int>(std::min<std::int64_t>((left_us + 999) / 1000, 1000));
        if (::poll(fds.data(), fds.size(), ms) <= 0) { continue; }
        const std::int64_t now = steady_us();
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if ((fds[i].revents & POLLIN) == 0) { continue; }
            ::waitpid(open[i]->pid, &open[i]->status, 0);
            open[i]->ended = true;
            open[i]->end_us = now;
        }
    }
    if (!kill_late) { return; }
    for (child_run& c : children) {
        if (c.ended) { continue; }
        ::kill(c.pid, SIGKILL);
        ::waitpid(c.pid, &c.status, 0);
        c.ended = true;
        c.killed_late = true;
        c.end_us = steady_us();
    }
}

inline run_result finish_child(child_run& c) {
    if (c.pidfd >= 0) { ::close(c.pidfd); }
    run_result r;
    collect(r, c.status, c.io);
    return r;
}

// One run of a pair: what it did, and when.
struct timed_result {
    run_result result;
    std::int64_t start_us = 0;
    std::int64_t end_us = 0;
};

// Starts the runs together (all wait at one barrier) and waits for them, at
// most 90 s (a run still going then is killed and marked hung).
inline std::vector<timed_result> run_together(const testing::test_machine& m,
                                              const std::vector<std::vector<std::string>>& commands) {
    shared_times times;
    start_barrier barrier;
    std::vector<child_run> children;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        children.push_back(start_child(m, commands[i], static_cast<int>(i), &barrier, times));
    }
    barrier.release();
    await_children(children, steady_us() + 90'000'000, true);
    std::vector<timed_result> results;
    for (std::size_t i = 0; i < children.size(); ++i) {
        timed_result t;
        t.result = finish_child(children[i]);
        t.start_us = times.get(static_cast<int>(i));
        t.end_us = children[i].end_us;
        t.result.hung = children[i].killed_late;
        results.push_back(std::move(t));
    }
    return results;
}

// Microseconds during which both runs were alive (0 when they did not meet).
inline std::int64_t overlap_us(const timed_result& a, const timed_result& b) {
    return std::max<std::int64_t>(0, std::min(a.end_us, b.end_us) - std::max(a.start_us, b.start_us));
}

// A run killed (SIGKILL) `delay_us` after it was started, unless it ended
// before that.
struct killed_run {
    run_result result;
    bool killed = false;  // it was still running at the kill
};

inline killed_run run_killed_after(const testing::test_machine& m, const std::vector<std::string>& args,
                                   std::int64_t delay_us) {
    shared_times times;
    std::vector<child_run> children{start_child(m, args, 0, nullptr, times)};
    const std::int64_t started = steady_us();
    await_children(children, started + delay_us, false);
    killed_run k;
    if (!children[0].ended) {
        ::kill(children[0].pid, SIGKILL);
        ::waitpid(children[0].pid, &children[0].status, 0);
        children[0].ended = true;
        k.killed = true;
    }
    k.result = finish_child(children[0]);
    return k;
}

// The steady-clock time of one whole run, in microseconds (the fastest of
// three, so that a stall does not stretch the kill window).
inline std::int64_t run_time_us(const testing::test_machine& m, const std::vector<std::string>& args,
                                const std::function<void()>& reset) {
    std::int64_t best = 0;
    for (int i = 0; i < 3; ++i) {
        reset();
        shared_times times;
        std::vector<child_run> children{start_child(m, args, 0, nullptr, times)};
        const std::int64_t started = steady_us();
        await_children(children, started + 60'000'000, true);
        finish_child(children[0]);
        const std::int64_t took = children[0].end_us - started;
        best = i == 0 ? took : std::min(best, took);
    }
    return best;
}

// ---- what a KOV directory holds ------------------------------------------------

struct kov_entry {
    std::uint32_t slot = 0;
    std::string kov_name;  // the 10 name bytes
    std::uint16_t type = 0;
    std::uint32_t length = 0;  // sectors
    std::string dos_name;      // derived, or the stored name of its record
};

struct directory_state {
    bool readable = false;  // KOVYUF.DIR there and as long as its label says
    std::vector<kov_entry> entries;
    std::vector<std::string> faults;     // a listed file missing or of the wrong length
    std::vector<std::string> orphans;    // data files no entry leads to
    std::vector<std::string> leftovers;  // work files of an interrupted run
};

// Work names the program writes beside the files it replaces (a pack's new
// directory file and the plan it writes before it decides).
inline bool is_work_file(const std::string& name) {
    return name == "KOVYUF.NEW" || name == "KOVYUF.RN$" || (name.size() > 4 && name.ends_with(".$$$"));
}

// Reads `dir` as a reader of KOVYUF.DIR would: the live entries with the DOS
// names their records give, then what is wrong with their files.
inline directory_state read_directory(const fs::path& dir) {
    directory_state state;
    const fs::path file = dir / "KOVYUF.DIR";
    std::map<std::string, std::uintmax_t> files;
    if (fs::exists(dir)) {
        for (const auto& item : fs::directory_iterator(dir)) {
            if (item.is_regular_file()) { files[item.path().filename().string()] = item.file_size(); }
        }
    }
    if (!files.contains("KOVYUF.DIR")) { return state; }
    const auto bytes = read_bytes(file);
    const testing::image_reader image(bytes);
    if (!image.holds_directory() || image.dir_start() == 0 || image.dir_length() == 0) { return state; }
    state.readable = true;
    const std::vector<testing::entry_bytes> entries = image.entries();
    for (std::uint32_t slot = 0; slot < entries.size(); ++slot) {
        const testing::entry_bytes& entry = entries[slot];
        if (testing::entry_type(entry) == testing::image_type_purged) { continue; }
        kov_entry e{slot, testing::entry_name(entry), testing::entry_type(entry), testing::entry_length(entry), {}};
        e.dos_name = dos_base_name(e.kov_name);
        if (image.record_offset(slot) + 16 <= bytes.size()) {
            const std::string stored = image.record_name(slot);
            const std::size_t n = std::min<std::size_t>(e.dos_name.size(), 10);
            if (is_plain_dos_name(stored) && stored.compare(0, n, e.dos_name, 0, n) == 0) { e.dos_name = stored; }
        }
        state.entries.push_back(e);
    }
    files.erase("KOVYUF.DIR");
    files.erase("KOVYUF.OLD");  // the backup of a pack
    for (const kov_entry& e : state.entries) {
        const auto found = files.find(e.dos_name);
        if (found == files.end()) {
            state.faults.push_back(e.dos_name + " listed but missing");
            continue;
        }
        if (found->second != std::uintmax_t{e.length} * 256) {
            state.faults.push_back(e.dos_name + " is " + std::to_string(found->second) + " bytes, its entry says " +
                                   std::to_string(e.length) + " sectors");
        }
        files.erase(found);
    }
    for (const auto& [name, size] : files) { (is_work_file(name) ? state.leftovers : state.orphans).push_back(name); }
    return state;
}

inline std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) { text += (text.empty() ? "" : ", ") + item; }
    return text;
}

// How many live entries carry each KOV name.
inline std::map<std::string, int> name_counts(const directory_state& state) {
    std::map<std::string, int> counts;
    for (const kov_entry& e : state.entries) { ++counts[e.kov_name]; }
    return counts;
}

// The program's own check: VERIFY lists every entry as OK and ends with 0.
inline std::string verify_problem(const testing::test_machine& m, const std::string& dir) {
    const run_result r = run_kov(m, {"VERIFY", dir, "/Q"});
    if (r.code != 0) { return "VERIFY exited " + std::to_string(r.code) + ": " + r.err; }
    if (r.out.find("< MISSING >") != std::string::npos || r.out.find("< SIZE 0 >") != std::string::npos) {
        return "VERIFY reports missing or empty files";
    }
    if (r.out.find("VOLUME LABEL") == std::string::npos) { return "VERIFY listed nothing"; }
    return {};
}

// ---- the table of figures ------------------------------------------------------

// One row per race or kill kind: counters by column name, in column order.
struct figures_row {
    std::string kind;
    std::vector<std::pair<std::string, int>> counts;
    std::string note;
    int& operator[](const std::string& column) {
        for (auto& [name, value] : counts) {
            if (name == column) { return value; }
        }
        counts.emplace_back(column, 0);
        return counts.back().second;
    }
    [[nodiscard]] int get(const std::string& column) const {
        for (const auto& [name, value] : counts) {
            if (name == column) { return value; }
        }
        return 0;
    }
};

inline std::vector<figures_row>& figures_table() {
    static std::vector<figures_row> rows;
    return rows;
}

inline std::string row_text(const figures_row& row) {
    std::string text = "| " + row.kind + " |";
    for (const auto& [name, value] : row.counts) { text += " " + name + " " + std::to_string(value) + " |"; }
    if (!row.note.empty()) { text += " " + row.note + " |"; }
    return text;
}

// Prints the row now and keeps it for the table at the end of the run.
inline void report(const figures_row& row) {
    std::printf("[ figures  ] %s\n", row_text(row).c_str());
    std::fflush(stdout);
    figures_table().push_back(row);
}

}  // namespace kov::faults
