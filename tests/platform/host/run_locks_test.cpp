// The run's locks against another process holding the same directory or
// image: what waits, what gives up at once, what shares, and that a run
// that gives up has changed nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "frame/command_line.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/machine.h"
#include "platform/dos/dos_locks.h"
#include "platform/host/run_locks.h"
#include "support/test_machine.h"

namespace kov {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::test_machine;
using testing::write_bytes;

// Another process holding a flock on `path` until `release()` or, when a
// hold time is given, for that many milliseconds.
class lock_holder {
public:
    // Forks a child that opens the path itself, because a flock belongs to the open file
    // description and only a separate open can conflict with the run's own lock. The parent blocks
    // until the child reports one byte, so locked() is settled when the constructor returns. A
    // caller must check locked() before relying on the holder.
    lock_holder(const fs::path& path, int operation, std::optional<int> hold_ms = std::nullopt) {
        int ready[2];
        int stop[2];
        if (::pipe(ready) != 0 || ::pipe(stop) != 0) { return; }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(stop[1]);
            const int fd = ::open(path.c_str(), O_RDONLY);
            // The operation is given without LOCK_NB, so a conflicting lock makes the child wait
            // here, and the constructor with it.
            const char ok = fd >= 0 && ::flock(fd, operation) == 0 ? 'y' : 'n';
            // _exit skips the exit handlers and stdio buffers the child copied from the test
            // process.
            if (::write(ready[1], &ok, 1) != 1) { ::_exit(1); }
            if (hold_ms) {
                ::usleep(static_cast<useconds_t>(*hold_ms) * 1000);
            } else {
                char c = 0;
                // Nothing is ever written to this pipe. The read returns 0 once every write end is
                // closed, which is why the child closed its own copy first.
                while (::read(stop[0], &c, 1) > 0) {}
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(stop[0]);
        stop_ = stop[1];
        char ok = 0;
        // The parent's write end is already closed, so a failed fork or a child that died early
        // gives end of file here, not an endless wait, and locked_ becomes false.
        locked_ = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
        ::close(ready[0]);
    }
    ~lock_holder() { release(); }
    lock_holder(const lock_holder&) = delete;
    lock_holder& operator=(const lock_holder&) = delete;
    [[nodiscard]] bool locked() const { return locked_; }
    // Closing the pipe ends a child that has no hold time; one with a hold time ignores the pipe,
    // so this waits out the rest of its sleep. waitpid returns after the child has exited, and its
    // flock is gone by then. Both fields are reset, so a second call, such as the destructor's,
    // does nothing.
    void release() {
        if (stop_ >= 0) { ::close(stop_); }
        stop_ = -1;
        if (pid_ > 0) { ::waitpid(pid_, nullptr, 0); }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int stop_ = -1;
    bool locked_ = false;
};

// Sets KOV_LOCK_TIMEOUT for one test.
class lock_timeout {
public:
    explicit lock_timeout(const char* seconds) { ::setenv("KOV_LOCK_TIMEOUT", seconds, 1); }
    // Removes the variable and does not bring back an earlier value, so two of these must not
    // overlap.
    ~lock_timeout() { ::unsetenv("KOV_LOCK_TIMEOUT"); }
    lock_timeout(const lock_timeout&) = delete;
    lock_timeout& operator=(const lock_timeout&) = delete;
};

// Every regular file below `dir` with its bytes.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> contents(const fs::path& dir) {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    for (const auto& item : fs::recursive_directory_iterator(dir)) {
        if (item.is_regular_file()) { files.emplace_back(item.path().string(), read_bytes(item.path())); }
    }
    // Directory iteration has no defined order; sorting by path lets two snapshots be compared
    // with ==.
    std::sort(files.begin(), files.end());
    return files;
}

// Starts each test with memo.bin stored in kov, late.bin stored in out, and a freshly initialised
// image disc.imd as drive A:. The tests then lock kov or the image from another process, or call
// the lock functions directly.
class RunLocks : public ::testing::Test {
protected:
    void SetUp() override {
        write_bytes(m.path("memo.bin"), std::vector<std::uint8_t>(700, 0x41));
        write_bytes(m.path("late.bin"), std::vector<std::uint8_t>(300, 0x42));
        fs::create_directories(m.path("kov"));
        fs::create_directories(m.path("out"));
        output_capture capture;
        ASSERT_EQ(run_command_line({"kov", "CI", "memo.bin", "kov", "/B", "/Q"}), 0) << capture.err();
        ASSERT_EQ(run_command_line({"kov", "CI", "late.bin", "out", "/B", "/Q"}), 0) << capture.err();
        m.map('A', "disc.imd");
        key_script keys{key_enter};
        ASSERT_EQ(run_command_line({"kov", "INIT", "A", "/3", "/Q"}), 0) << capture.err();
        ASSERT_EQ(machine_end_operation(), 0);
    }
    // Runs even when an ASSERT leaves a test early, so an unfinished operation is not carried past
    // the test.
    void TearDown() override { machine_end_operation(); }

    test_machine m;
};

std::string lower(std::string text) {
    // tolower is undefined for negative char values, hence the cast to unsigned char.
    for (char& c : text) { c = static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
    return text;
}

// The directory is named as the command was given it.
const std::string busy_kov = "KOV\\ is in use by another run of the program. Nothing was changed.\n";

// Runs each command while another process holds kov, first shared and then exclusively, with a
// time limit of 0. A command marked as writing must fail under both; the others fail only under
// the exclusive lock. For example, YUFCAT returns 0 against LOCK_SH and 1 against LOCK_EX.
TEST_F(RunLocks, DirectoryHeldByAnotherRunStopsWritersAtOnceAndLetsReadersShare) {
    const lock_timeout no_wait("0");
    const struct {
        std::vector<std::string> args;
        // The role of kov decides, not the command: D2D needs it exclusively as the target but
        // shares it as the source.
        bool writes;  // needs the directory for itself
    } cases[] = {
        {{"kov", "CI", "late.bin", "kov", "/B", "/Q"}, true},
        {{"kov", "CO", "kov", "MEMOBIN", "out", "/N", "/Q"}, true},
        {{"kov", "PACK", "kov", "/Q"}, true},
        {{"kov", "VERIFY", "kov", "/Q"}, true},
        {{"kov", "Y2D", "A:", "kov", "/Q"}, true},
        {{"kov", "D2D", "out", "kov", "/Q"}, true},
        {{"kov", "YUFCAT", "kov", "/Q"}, false},
        {{"kov", "D2D", "kov", "out", "/Q"}, false},
        {{"kov", "D2Y", "kov", "A:", "/Q"}, false},
    };
    for (const int held : {LOCK_SH, LOCK_EX}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.args[1] + " " + c.args[2] + (held == LOCK_EX ? ", held exclusively" : ", held shared"));
            const auto before = contents(m.path("kov"));
            // Lives for one pass of the loop, so its lock is gone before the next case starts.
            const lock_holder other(m.path("kov"), held);
            ASSERT_TRUE(other.locked());
            output_capture capture;
            const int code = run_command_line(c.args);
            machine_end_operation();
            if (c.writes || held == LOCK_EX) {
                EXPECT_EQ(code, 1);
                // Case is folded because the expected text has KOV in capitals while the commands
                // were given kov. Comparing the whole output also shows that nothing else was
                // printed.
                EXPECT_EQ(lower(capture.err()), lower(busy_kov));
                EXPECT_EQ(contents(m.path("kov")), before);
            } else {
                EXPECT_EQ(code, 0) << capture.err();
                EXPECT_EQ(capture.err(), "");
            }
        }
    }
}

TEST_F(RunLocks, RunWaitsForTheOtherRunSayingSoOnce) {
    const lock_timeout wait("20");
    // The hold of 300 ms is far below the limit of 20 seconds, so the run has to wait and then
    // succeed.
    const lock_holder other(m.path("kov"), LOCK_EX, 300);
    ASSERT_TRUE(other.locked());
    output_capture capture;
    EXPECT_EQ(run_command_line({"kov", "CI", "late.bin", "kov", "/B", "/Q"}), 0) << capture.err();
    // Equality with the whole output proves that the notice came once and that no other message
    // followed.
    EXPECT_EQ(capture.err(), "Waiting for another run of the program to finish with kov\\.\n");
    EXPECT_TRUE(fs::exists(m.path("kov/LATEBIN")));
}

TEST_F(RunLocks, DiscImageIsSharedByReadersAndHeldByWriters) {
    const lock_timeout no_wait("0");
    const std::string busy =
        "The disc image " + m.path("disc.imd").string() + " is in use by another run of the program. Nothing was changed.\n";
    const auto image = read_bytes(m.path("disc.imd"));
    {
        // The inner block ends this shared lock before the exclusive holder below is made; that
        // holder's flock would otherwise block forever.
        const lock_holder reader(m.path("disc.imd"), LOCK_SH);
        ASSERT_TRUE(reader.locked());
        output_capture capture;
        EXPECT_EQ(run_command_line({"kov", "YUFCAT", "A:", "/Q"}), 0) << capture.err();
        machine_end_operation();
        // Writing to A: needs the image exclusively, so the reader that YUFCAT could share with
        // stops this run.
        const int code = run_command_line({"kov", "D2Y", "kov", "A:", "/Q"});
        machine_end_operation();
        EXPECT_EQ(code, 1);
        // Searches for the message, since one capture collects the output of both runs.
        EXPECT_NE(capture.err().find(busy), std::string::npos) << capture.err();
        EXPECT_EQ(read_bytes(m.path("disc.imd")), image);
    }
    const lock_holder writer(m.path("disc.imd"), LOCK_EX);
    ASSERT_TRUE(writer.locked());
    output_capture capture;
    EXPECT_EQ(run_command_line({"kov", "YUFCAT", "A:", "/Q"}), 1);
    machine_end_operation();
    EXPECT_NE(capture.err().find(busy), std::string::npos) << capture.err();
}

// A flock follows the file, not its name. After the rename, a waiter that woke with the old file's
// lock would hold nothing that protects the new image, so lock_image has to notice the change and
// lock again.
TEST_F(RunLocks, ImageReplacedWhileWaitingIsLockedAnew) {
    const lock_timeout wait("20");
    const fs::path image = m.path("disc.imd");
    const fs::path replacement = m.path("disc.new");
    fs::copy_file(image, replacement);
    pid_t pid = ::fork();
    if (pid == 0) {
        // Another run's save: held, replaced by a rename, let go.
        const int fd = ::open(image.c_str(), O_RDONLY);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) { ::_exit(1); }
        ::usleep(200 * 1000);
        if (::rename(replacement.c_str(), image.c_str()) != 0) { ::_exit(1); }
        ::_exit(0);
    }
    ::usleep(50 * 1000);
    // The child has had 50 ms to take its lock and keeps it for 200 ms, so this call is meant to
    // begin while the old file is still held.
    ASSERT_TRUE(lock_image(image.string()));
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Without a successful rename in the child, the check below would prove nothing.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The lock is on the file now at the path, not on the one replaced.
    const int fd = ::open(image.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // A fresh open has its own file description, so flock conflicts even within this process.
    // Success here would mean that the run's lock is on some other file.
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
    release_run_locks();
}

TEST_F(RunLocks, LockBeforeOneHeldIsNotWaitedFor) {
    // Two directories; the run holds the one that sorts later, so it may
    // not wait for the other (that could be waiting for this run).
    fs::create_directories(m.path("one"));
    fs::create_directories(m.path("two"));
    struct stat a {};
    struct stat b {};
    ASSERT_EQ(::stat(m.path("one").c_str(), &a), 0);
    ASSERT_EQ(::stat(m.path("two").c_str(), &b), 0);
    // The test takes the lower inode number as first in the locking order; both directories share
    // a parent.
    const bool one_first = a.st_ino < b.st_ino;
    const std::string first = one_first ? "one\\" : "two\\";
    const std::string later = one_first ? "two\\" : "one\\";

    const lock_timeout wait("20");
    std::string busy;
    const directory_lock mine[] = {{later, lock_mode::exclusive}};
    ASSERT_EQ(lock_directories(mine, busy), 0);
    // Lets go after 500 ms, well within the 20 seconds. Had the run waited, the call below would
    // return 0, so -1 shows that it refused.
    const lock_holder other(m.path(one_first ? "one" : "two"), LOCK_EX, 500);
    ASSERT_TRUE(other.locked());
    const directory_lock wanted[] = {{first, lock_mode::exclusive}};
    EXPECT_EQ(lock_directories(wanted, busy), -1);
    EXPECT_EQ(busy, first);
    release_run_locks();
    // Taken together, in order, both are waited for.
    const directory_lock both[] = {{later, lock_mode::exclusive}, {first, lock_mode::exclusive}};
    EXPECT_EQ(lock_directories(both, busy), 0);
    release_run_locks();
}

// The hooks of a wait, counted; the step gives up at the call given (0 = never).
struct wait_hooks {
    // The counters are static because the hooks are registered as plain functions with no object
    // passed to them. One wait_hooks at a time may therefore exist.
    static inline int notices = 0;
    static inline int steps = 0;
    static inline int overs = 0;
    static inline int give_up_at = 0;
    static inline int longest_step = 0;
    static void notice(const std::string&) { ++notices; }
    // Does the sleeping for the wait and returns false to end it. With give_up_at 3, steps 1 and 2
    // return true and step 3 returns false.
    static bool step(int milliseconds) {
        ++steps;
        longest_step = std::max(longest_step, milliseconds);
        ::usleep(static_cast<useconds_t>(milliseconds) * 1000);
        return give_up_at == 0 || steps < give_up_at;
    }
    static void over() { ++overs; }
    explicit wait_hooks(int give_up) {
        notices = steps = overs = longest_step = 0;
        give_up_at = give_up;
        set_lock_wait_notice(notice);
        set_lock_wait_steps(step, over);
    }
    // Unhooks the functions so that later waits do not count here.
    ~wait_hooks() {
        set_lock_wait_notice(nullptr);
        set_lock_wait_steps(nullptr, nullptr);
    }
    wait_hooks(const wait_hooks&) = delete;
    wait_hooks& operator=(const wait_hooks&) = delete;
};

// Covers the three ways a wait can end: the lock comes free, the step gives up, or the limit
// passes. The last two both return -1, and lock_wait_given_up() tells them apart.
TEST_F(RunLocks, WaitLooksInShortStepsThatCanGiveItUp) {
    const struct {
        const char* name;
        const char* timeout;
        std::optional<int> hold_ms;  // none: held past the wait
        int give_up_at;
        int result;
        bool given_up;
    } cases[] = {
        {"released while waiting", "20", 300, 0, 0, false},
        {"given up by the step", "20", std::nullopt, 3, -1, true},
        {"time limit passed", "1", std::nullopt, 0, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const lock_timeout wait(c.timeout);
        const lock_holder other(m.path("kov"), LOCK_EX, c.hold_ms);
        ASSERT_TRUE(other.locked());
        const wait_hooks hooks(c.give_up_at);
        std::string busy;
        const directory_lock wanted[] = {{"kov\\", lock_mode::exclusive}};
        EXPECT_EQ(lock_directories(wanted, busy), c.result);
        EXPECT_EQ(lock_wait_given_up(), c.given_up);
        EXPECT_EQ(wait_hooks::notices, 1);
        EXPECT_EQ(wait_hooks::overs, 1);  // the notice is taken away however the wait ends
        // A hold of 300 ms at no more than 50 ms a step takes several steps, so a single long
        // sleep fails here.
        EXPECT_GT(wait_hooks::steps, 1);
        EXPECT_LE(wait_hooks::longest_step, 50);  // the screen is never left for long
        if (c.give_up_at != 0) { EXPECT_EQ(wait_hooks::steps, c.give_up_at); }
        release_run_locks();
    }
}

TEST_F(RunLocks, LockHadAtOnceNeedsNoStep) {
    const lock_timeout wait("20");
    // Would give up at the very first step, so even one needless step would show.
    const wait_hooks hooks(1);
    std::string busy;
    const directory_lock wanted[] = {{"kov\\", lock_mode::exclusive}};
    EXPECT_EQ(lock_directories(wanted, busy), 0);
    EXPECT_FALSE(lock_wait_given_up());
    EXPECT_EQ(wait_hooks::notices + wait_hooks::steps + wait_hooks::overs, 0);
    release_run_locks();
}

TEST_F(RunLocks, ImageWaitGivenUpByTheStep) {
    const lock_timeout wait("20");
    const lock_holder other(m.path("disc.imd"), LOCK_SH);
    ASSERT_TRUE(other.locked());
    const wait_hooks hooks(2);
    // Must come before lock_image: the other process holds a shared lock, which conflicts only
    // with an exclusive request.
    lock_images_for_writing();
    EXPECT_FALSE(lock_image(m.path("disc.imd").string()));
    EXPECT_TRUE(lock_wait_given_up());
    EXPECT_EQ(wait_hooks::steps, 2);
    EXPECT_EQ(wait_hooks::overs, 1);
    release_run_locks();
}

// Digits alone that fit the range are accepted. Unset and empty count as valid and give 30, while
// signs, blanks, fractions, suffixes and the overflowing twenty-digit number are rejected and also
// fall back to 30.
TEST(RunLockTimeout, ComesFromTheEnvironment) {
    const struct {
        const char* text;
        int seconds;
        bool valid;
    } cases[] = {{nullptr, 30, true},    {"", 30, true},      {"0", 0, true},      {"5", 5, true},
                 {"99999999", 99999999, true},                {"abc", 30, false},  {"-1", 30, false},
                 {"-3", 30, false},      {"0.5", 30, false},  {"1e3", 30, false},  {" 5", 30, false},
                 {"5s", 30, false},      {"+5", 30, false},   {"12345678901234567890", 30, false}};
    for (const auto& c : cases) {
        if (c.text == nullptr) {
            ::unsetenv("KOV_LOCK_TIMEOUT");
        } else {
            ::setenv("KOV_LOCK_TIMEOUT", c.text, 1);
        }
        // The seconds alone cannot tell a rejected text from the default, as both are 30; the
        // empty optional marks the rejected one.
        EXPECT_EQ(lock_wait_setting().has_value(), c.valid) << (c.text != nullptr ? c.text : "unset");
        EXPECT_EQ(lock_wait_seconds(), c.seconds) << (c.text != nullptr ? c.text : "unset");
    }
    ::unsetenv("KOV_LOCK_TIMEOUT");
}

}  // namespace
}  // namespace kov
