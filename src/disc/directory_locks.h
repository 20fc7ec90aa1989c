// The locks of an operation on the KOV directories it works on: held from
// here to the end of the operation, so that another run of the program
// neither changes them meanwhile nor sees them half changed.
#pragma once

#include <initializer_list>

#include "platform/run_locks.h"

namespace kov {

// Locks the directories (DOS texts), all in one step so that the fixed
// order holds. 0, or -1 with the message shown when one of them is held by
// another run past the wait.
int lock_for_run(std::initializer_list<directory_lock> directories);

// Shows the notice of a run that has to wait for a lock (installed at start).
void show_lock_wait(const std::string& what);

}  // namespace kov
