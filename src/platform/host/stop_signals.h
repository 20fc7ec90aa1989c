// A hang-up, SIGTERM or SIGINT ends the run the way F8 (or the end of the
// input) does: the handler only records the signal; the keyboard then
// answers every wait as the end of the input, and the long loops (copies,
// conversions, pack, lock waits) end as a failed step at their next block.
// So the step in progress is undone by its own clean-up: the partial file is
// deleted, KOVYUF.DIR and the data files are read-only again, a changed disc
// image is not saved, the terminal is given back. Then the process ends by
// the same signal, so that a shell sees 128 + its number and a calling
// script stops as it does for any program ended by that signal.
#pragma once

#include <poll.h>

namespace kov {

// Installs the handlers once (without SA_RESTART: a blocking read or wait
// returns at once). Further signals of the three kinds while the run winds
// down change nothing.
void install_stop_signals();

// True once one of the signals came; the signal's number, or 0.
[[nodiscard]] bool run_interrupted();
[[nodiscard]] int interrupting_signal();

// poll(2) that a stop signal always breaks off, one that came just before
// the wait began included: -1 with EINTR once the run is stopped.
int poll_unless_stopped(struct pollfd* fds, nfds_t count, int timeout_ms);

// Records a signal as the handler does (async-signal-safe): for a handler of
// the platform's own that takes one of the three signals for a while.
void note_stop_signal(int signal_number);

// Forgets a recorded signal (SIGPIPE and SIGTTOU as before it), so that a
// program started afresh in the same process (start_fresh_machine: the
// tests, the fuzz targets) neither stops at once nor ends by it at exit.
void reset_stop_record();

}  // namespace kov
