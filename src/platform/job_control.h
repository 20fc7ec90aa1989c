// Job control: the suspend key (Ctrl-Z) and a SIGTSTP from outside stop the
// program the way a shell's job is stopped, with the terminal given back
// while it is stopped and taken again when the shell continues it.
//
// The terminal is raw while the program reads keys, so the terminal driver
// makes no signal of Ctrl-Z; the keyboard decodes it and calls
// suspend_program, which stops the whole process group as the driver would.
// One SIGTSTP handler serves both ways: it runs the leave hook (terminal
// modes and screen as the shell had them, mouse reporting off), stops the
// process by the default action of SIGTSTP, and after SIGCONT runs the back
// hook (the program's modes again) and notes the resume, after which the
// screen is drawn again whole.
#pragma once

namespace kov {

// Hooks run inside the signal handler: async-signal-safe code only (write,
// tcsetattr). nullptr for none. The screen sets them while it runs, the
// command line's raw key reading while the terminal is raw.
using stop_hook = void (*)();
void set_stop_hooks(stop_hook leave, stop_hook back);

// Installs the SIGTSTP handler once, before the terminal library looks for
// one of its own. A SIGTSTP ignored when the program started stays ignored,
// and the suspend key then does nothing.
void install_job_control();

// What the suspend key does: stops the program's process group as the
// terminal driver does. Nothing happens where no shell could continue the
// program (job control ignored, or no job-control shell above it).
void suspend_program();

// True once after each resume: the screen is to be drawn again whole.
[[nodiscard]] bool take_resume();

}  // namespace kov
