// The SIGTSTP handler: the terminal given back for a stop, taken again after.
#include "platform/screen/job_control.h"

#include <cerrno>
#include <csignal>

#include <unistd.h>

namespace kov {
namespace {

volatile stop_hook leave_hook = nullptr;
volatile stop_hook back_hook = nullptr;
volatile std::sig_atomic_t resume_noted = 0;
bool installed = false;
// A group that is its session's own (the program run straight by a
// terminal emulator or by a shell without job control) has nobody to
// continue it: the kernel discards a SIGTSTP there, and so does the
// program. A job-control shell gives each job a group of its own before
// the program starts, so this is known at installation.
volatile std::sig_atomic_t can_be_continued = 0;

extern "C" void on_terminal_stop(int) {
    const int saved_errno = errno;
    if (can_be_continued == 0) {
        errno = saved_errno;
        return;
    }
    if (const stop_hook leave = leave_hook; leave != nullptr) { leave(); }
    // Stop by the default action, with this handler out of the way for the
    // moment: the process stays inside raise until a SIGCONT.
    struct sigaction ours {};
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGTSTP, &fallback, &ours);
    sigset_t stop_only;
    sigemptyset(&stop_only);
    sigaddset(&stop_only, SIGTSTP);
    sigset_t before;
    ::sigprocmask(SIG_UNBLOCK, &stop_only, &before);
    ::raise(SIGTSTP);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::sigaction(SIGTSTP, &ours, nullptr);
    // Continued: in the background the terminal calls of the hook stop the
    // process again (SIGTTOU) until the shell brings it to the foreground.
    if (const stop_hook back = back_hook; back != nullptr) { back(); }
    resume_noted = 1;
    errno = saved_errno;
}

}  // namespace

void set_stop_hooks(stop_hook leave, stop_hook back) {
    // Held back while the pair changes, so that the handler never runs one
    // hook of the old pair and the other of the new.
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTSTP);
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &held, &before);
    leave_hook = leave;
    back_hook = back;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void install_job_control() {
    if (installed) { return; }
    installed = true;
    can_be_continued = ::getpgrp() != ::getsid(0) ? 1 : 0;
    struct sigaction before {};
    if (::sigaction(SIGTSTP, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) { return; }
    struct sigaction action {};
    action.sa_handler = on_terminal_stop;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGWINCH);
    // File reads and writes under way go on after the stop; a wait for a
    // key (poll) still returns, so the keyboard draws the screen again.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTSTP, &action, nullptr);
}

bool resume_pending() { return resume_noted != 0; }

bool take_resume() {
    if (resume_noted == 0) { return false; }
    resume_noted = 0;
    return true;
}

}  // namespace kov
