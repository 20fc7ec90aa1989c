// The SIGTSTP handler in a child process of its own: the leave hook runs
// before the stop, the process is really stopped until SIGCONT, the back hook
// runs after it and the resume is noted once; in a group that is its
// session's own the signal changes nothing. The whole program from a shell
// is in tests/e2e/job_control.sh.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/screen/job_control.h"

namespace kov {
namespace {

int report_fd = -1;
void write_leave() { [[maybe_unused]] const ssize_t n = ::write(report_fd, "L", 1); }
void write_back() { [[maybe_unused]] const ssize_t n = ::write(report_fd, "B", 1); }

// Runs the child: its own process group (as a job-control shell gives a
// job), or a session of its own; hooks that report through the pipe; one
// SIGTSTP. Its exit code is 10 + whether the resume was noted, then once
// more (0 or 1).
pid_t start_child(int report, bool own_session) {
    const pid_t pid = ::fork();
    if (pid != 0) { return pid; }
    if (own_session) {
        ::setsid();
    } else {
        ::setpgid(0, 0);
    }
    report_fd = report;
    install_job_control();
    set_stop_hooks(write_leave, write_back);
    ::raise(SIGTSTP);
    const bool first = take_resume();
    const bool second = take_resume();
    ::_exit(10 + (first ? 1 : 0) * 2 + (second ? 1 : 0));
}

std::string read_some(int fd) {
    char bytes[8];
    const ssize_t n = ::read(fd, bytes, sizeof bytes);
    return n > 0 ? std::string(bytes, static_cast<std::size_t>(n)) : std::string();
}

TEST(JobControl, StopsBetweenTheHooksAndNotesTheResumeOnce) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t pid = start_child(ends[1], false);
    ASSERT_GT(pid, 0);
    ::close(ends[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
    EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
    EXPECT_EQ(read_some(ends[0]), "L");  // given back before the stop, nothing after it yet
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 12);  // noted, and only once
    EXPECT_EQ(read_some(ends[0]), "B");
    ::close(ends[0]);
}

TEST(JobControl, NothingHappensWhereNoShellCouldContinueIt) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t pid = start_child(ends[1], true);
    ASSERT_GT(pid, 0);
    ::close(ends[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child stopped or died: status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 10);
    EXPECT_EQ(read_some(ends[0]), "");  // no hook ran
    ::close(ends[0]);
}

}  // namespace
}  // namespace kov
