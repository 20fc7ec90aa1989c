// The stop signals: recorded by the handler, acted on by the program at its
// next key wait or block, and the process ended by the signal at exit.
#include "platform/host/stop_signals.h"

#include <array>
#include <csignal>
#include <cstdlib>
#include <cerrno>
#include <ctime>
#include <string>
#include <string_view>

#include <unistd.h>

namespace kov {
namespace {

constexpr std::array<int, 3> stop_signals = {SIGHUP, SIGTERM, SIGINT};

// The stop signal recorded for the run (0 for none), and what SIGPIPE and
// SIGTTOU did before it, put back when the record is reset.
struct stop_record {
    volatile std::sig_atomic_t recorded = 0;
    struct sigaction saved_pipe {};
    struct sigaction saved_ttou {};
};
stop_record stop;

bool installed = false;

std::string_view name_of(int signal_number) {
    switch (signal_number) {
        case SIGHUP: return "SIGHUP";
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        default: return "a signal";
    }
}

extern "C" void on_stop_signal(int signal_number) { note_stop_signal(signal_number); }

// Last of the functions run at exit (it was registered first): the clean-up
// of the others (output flushed, terminal given back) is done; the process
// now ends by the signal that stopped it.
extern "C" void end_by_recorded_signal() {
    const int signal_number = stop.recorded;
    if (signal_number == 0) { return; }
    std::string line = "kov: stopped by ";
    line += name_of(signal_number);
    line += ".\n";
    // After a hang-up nobody may read it: the write fails, and that is all.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal_number, &fallback, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(signal_number);
    ::_exit(128 + signal_number);  // not reached: the default action ends the process
}

}  // namespace

void install_stop_signals() {
    if (installed) { return; }
    installed = true;
    std::atexit(end_by_recorded_signal);
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : stop_signals) { sigaddset(&action.sa_mask, signal_number); }
    action.sa_flags = 0;  // no SA_RESTART: a read, poll or sleep returns with EINTR
    for (const int signal_number : stop_signals) {
        // A signal ignored when the program started (nohup, a background
        // job's SIGINT) stays ignored, as the user asked.
        struct sigaction before {};
        if (::sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) { continue; }
        ::sigaction(signal_number, &action, nullptr);
    }
}

bool run_interrupted() { return stop.recorded != 0; }

int interrupting_signal() { return stop.recorded; }

int poll_unless_stopped(struct pollfd* fds, nfds_t count, int timeout_ms) {
    // The signals are held back while the flag is looked at, and let in
    // only by the wait itself, so none falls between the look and the wait.
    sigset_t held;
    sigemptyset(&held);
    for (const int signal_number : stop_signals) { sigaddset(&held, signal_number); }
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &held, &before);
    int ready = -1;
    if (stop.recorded != 0) {
        errno = EINTR;
    } else {
        struct timespec limit {timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
        ready = ::ppoll(fds, count, timeout_ms < 0 ? nullptr : &limit, &before);
    }
    const int saved_errno = errno;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = saved_errno;
    return ready;
}

void note_stop_signal(int signal_number) {
    if (stop.recorded != 0) { return; }  // the first one decides; the run is already winding down
    stop.recorded = signal_number;
    // From here on, output that has nowhere to go (a pipe whose reader went
    // with the terminal) fails instead of killing the run before its
    // clean-up, and giving the terminal back from a background process
    // group does not stop the process.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &stop.saved_pipe);
    ::sigaction(SIGTTOU, &ignore, &stop.saved_ttou);
}

void reset_stop_record() {
    if (stop.recorded == 0) { return; }
    stop.recorded = 0;
    ::sigaction(SIGPIPE, &stop.saved_pipe, nullptr);
    ::sigaction(SIGTTOU, &stop.saved_ttou, nullptr);
}

}  // namespace kov
