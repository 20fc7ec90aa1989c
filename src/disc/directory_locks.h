// The locks of an operation on the KOV directories it works on: held from
// here to the end of the operation, so that another run of the program
// neither changes them meanwhile nor sees them half changed.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/dos/dos_locks.h"
#include "platform/host/run_locks.h"

namespace kov {

// Locks the directories (DOS texts), all in one step so that the fixed
// order holds. 0, or -1 when one of them is held by another run past the
// wait (with the message shown) or the user gave the wait up with F8 (a
// cancel: nothing is shown, the message area is clear).
int lock_for_run(std::initializer_list<directory_lock> directories);

// Shows the notice of a run that has to wait for a lock (installed at start).
// Both name the holder that the lock's owner was found to be: another run
// of the program, or another process (its PID and user where /proc tells).
void show_lock_wait(const std::string& what);

// The menu's part in a wait (installed by the menu): between two looks at
// the lock the screen is kept drawn (resizes too) and the keys typed are
// read: F8 gives the wait up, as do Ctrl-C and the end of the input; every
// other key is discarded. When the wait is over the notice is taken away.
bool menu_lock_wait_step(int milliseconds);
void menu_lock_wait_over();

}  // namespace kov
