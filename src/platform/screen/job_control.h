// Job control: Ctrl-Z (the terminal's suspend key) and a SIGTSTP from
// outside stop the program the way a shell's job is stopped, with the
// terminal given back while it is stopped and taken again when the shell
// continues it.
//
// The terminal driver makes the signal of the suspend key itself, at once,
// during a long step too (the screen and the command line keep ISIG on and
// turn off only the interrupt key, which the keyboard reads as F8). The
// SIGTSTP handler runs the leave hook (terminal modes and screen as the shell
// had them, mouse reporting off), stops the process by the default action of
// SIGTSTP, and after SIGCONT runs the back hook (the program's modes again)
// and notes the resume, after which the screen is drawn again whole (at the
// next video write or key wait, or between two blocks of a long step: never
// inside the handler, where the terminal library may be half-way through).
#pragma once

namespace kov {

// Hooks run inside the signal handler: async-signal-safe code only (write,
// tcsetattr). nullptr for none. The screen sets them while it runs, the
// command line's key reading while its terminal is raw.
using stop_hook = void (*)();
void set_stop_hooks(stop_hook leave, stop_hook back);

// Installs the SIGTSTP handler once, before the terminal library looks for
// one of its own. A SIGTSTP ignored when the program started stays ignored.
// Where no shell could continue the program (its process group is its
// session's own), a SIGTSTP changes nothing, as the kernel discards it there.
void install_job_control();

// True once after each resume: the screen is to be drawn again whole.
[[nodiscard]] bool take_resume();
// Whether a resume is waiting to be taken, leaving it there.
[[nodiscard]] bool resume_pending();

}  // namespace kov
