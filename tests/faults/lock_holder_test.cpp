// A lock held by a process that is not a run of the program (another user
// reading the directory, a backup tool, flock(1)): the real program names it
// as such, with its PID and user, waits for it as for a run, and changes
// nothing when the wait ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <pwd.h>
#include <sys/file.h>

#include "faults/fault_support.h"

namespace kov::faults {
namespace {

// A process of its own (another user's when the test runs as root) holding
// a flock on `path`, then sleeping as /bin/sleep until it is killed.
class foreign_lock {
public:
    foreign_lock(const fs::path& path, int operation) {
        int ready[2];
        if (::pipe(ready) != 0) { return; }
        const uid_t nobody = 65534;
        const bool as_other = ::geteuid() == 0;
        const std::string target = path.string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            // Opened first, so that no directory on the way needs to let the
            // other user through; kept across the exec: the lock stays with
            // the sleeping process.
            const int fd = ::open(target.c_str(), O_RDONLY);
            if (as_other && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) { ::_exit(1); }
            const char ok = fd >= 0 && ::flock(fd, operation) == 0 ? 'y' : 'n';
            if (::write(ready[1], &ok, 1) != 1) { ::_exit(1); }
            ::close(ready[1]);
            ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        char ok = 'n';
        locked_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 'y';
        ::close(ready[0]);
        // The exec has happened once the process shows /bin/sleep's name.
        for (int i = 0; locked_ && i < 2000 && comm() != "sleep"; ++i) { ::usleep(1000); }
        const passwd* entry = ::getpwuid(as_other ? nobody : ::geteuid());
        user_ = entry != nullptr ? entry->pw_name : std::to_string(as_other ? nobody : ::geteuid());
    }
    ~foreign_lock() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    foreign_lock(const foreign_lock&) = delete;
    foreign_lock& operator=(const foreign_lock&) = delete;
    [[nodiscard]] bool locked() const { return locked_; }
    // How the program names it.
    [[nodiscard]] std::string named() const {
        return "another process (PID " + std::to_string(pid_) + " of user " + user_ + ")";
    }

private:
    std::string comm() const {
        const std::string text = text_of("/proc/" + std::to_string(pid_) + "/comm");
        return text.substr(0, text.find('\n'));
    }
    pid_t pid_ = -1;
    bool locked_ = false;
    std::string user_;
};

// KOV_LOCK_TIMEOUT for the runs started while it lives.
class lock_timeout {
public:
    explicit lock_timeout(const char* seconds) {
        if (const char* old = std::getenv("KOV_LOCK_TIMEOUT")) { saved_ = old; }
        ::setenv("KOV_LOCK_TIMEOUT", seconds, 1);
    }
    ~lock_timeout() {
        if (saved_) {
            ::setenv("KOV_LOCK_TIMEOUT", saved_->c_str(), 1);
        } else {
            ::unsetenv("KOV_LOCK_TIMEOUT");
        }
    }
    lock_timeout(const lock_timeout&) = delete;
    lock_timeout& operator=(const lock_timeout&) = delete;

private:
    std::optional<std::string> saved_;
};

class FaultForeignLock : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(build_fixture(m));
        write_bytes(m.path("late.bin"), tagged_bytes(5, 4));
    }
    testing::test_machine m;
};

TEST_F(FaultForeignLock, SharedLockOfAnotherProcessIsNamedAsSuch) {
    const foreign_lock other(m.path("kov"), LOCK_SH);
    ASSERT_TRUE(other.locked());
    const tree before = snapshot(m.root());
    const std::string busy = "kov\\ is locked by " + other.named() + ". Nothing was changed.\n";
    {
        const lock_timeout no_wait("0");
        const run_result r = run_kov(m, {"CI", "late.bin", "kov", "/B", "/Q"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, busy);
        EXPECT_EQ(snapshot(m.root()), before);
    }
    {
        const lock_timeout wait("1");
        const run_result r = run_kov(m, {"CI", "late.bin", "kov", "/B", "/Q"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "Waiting for " + other.named() + " to let go of kov\\.\n" + busy);
        EXPECT_EQ(snapshot(m.root()), before);
    }
    {
        // A shared lock lets readers in.
        const lock_timeout no_wait("0");
        const run_result r = run_kov(m, {"YUFCAT", "kov"});
        EXPECT_EQ(r.code, 0) << r.err;
    }
}

TEST_F(FaultForeignLock, ImageLockedByAnotherProcessIsNamedAsSuch) {
    const foreign_lock other(m.path("disc.imd"), LOCK_SH);
    ASSERT_TRUE(other.locked());
    const tree before = snapshot(m.root());
    const lock_timeout no_wait("0");
    const run_result r = run_kov(m, {"D2Y", "kov", "disc.imd", "/Q"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              "The disc image " + m.path("disc.imd").string() + " is locked by " + other.named() +
                  ". Nothing was changed.\n");
    EXPECT_EQ(snapshot(m.root()), before);
}

}  // namespace
}  // namespace kov::faults
