// A recorded stop signal in-process: the keyboard answers every wait as the
// end of the input (typed-ahead keys included), and a wait for input
// returns at once. The real signals and processes are in
// tests/faults/signal_test.cpp and tests/e2e/signals.sh.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include <poll.h>
#include <unistd.h>

#include "platform/screen/keyboard.h"
#include "platform/host/stop_signals.h"

namespace kov {
namespace {

// Forgets the signal at the end of the test, so that the test binary does
// not end by it.
struct recorded_stop {
    explicit recorded_stop(int signal_number) { note_stop_signal(signal_number); }
    ~recorded_stop() { reset_stop_record(); }
    recorded_stop(const recorded_stop&) = delete;
    recorded_stop& operator=(const recorded_stop&) = delete;
};

TEST(StopSignals, KeysTypedAheadAreNotTakenOnceTheRunIsStopping) {
    key_script keys{typed("y\n")};
    ASSERT_FALSE(run_interrupted());
    {
        const recorded_stop stop(SIGTERM);
        EXPECT_TRUE(run_interrupted());
        EXPECT_EQ(interrupting_signal(), SIGTERM);
        EXPECT_FALSE(dos_key_available());
        EXPECT_EQ(dos_read_key(), key_end_of_input);
        EXPECT_EQ(dos_read_key(), key_end_of_input);
    }
    EXPECT_FALSE(run_interrupted());
    EXPECT_EQ(dos_read_key(), 'y');  // the script was kept for a run that goes on
}

TEST(StopSignals, TheFirstSignalDecides) {
    const recorded_stop stop(SIGHUP);
    note_stop_signal(SIGINT);
    EXPECT_EQ(interrupting_signal(), SIGHUP);
}

TEST(StopSignals, AWaitForInputReturnsAtOnce) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    struct pollfd fd {ends[0], POLLIN, 0};
    {
        const recorded_stop stop(SIGINT);
        // No time limit and nothing to read: only the stop ends the wait.
        errno = 0;
        EXPECT_EQ(poll_unless_stopped(&fd, 1, -1), -1);
        EXPECT_EQ(errno, EINTR);
    }
    EXPECT_EQ(poll_unless_stopped(&fd, 1, 0), 0);  // not stopped: an ordinary poll
    ::close(ends[0]);
    ::close(ends[1]);
}

}  // namespace
}  // namespace kov
