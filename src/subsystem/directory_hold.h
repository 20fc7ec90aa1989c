// A KOV directory held for the rest of a run, as a whole run left it: a
// pack or a replacing check-in that was stopped half way (killed, or its
// machine lost power) is finished or undone before the run looks at it.
#pragma once

#include <string>

#include "platform/host/run_locks.h"

namespace kov {

// Whether the hold refuses a directory whose KOVYUF.DIR holds a damaged
// DOS-name record (name_records.h), or leaves it to the caller: Verify
// reports each one, a listing shows the names as the lookup takes them.
enum class damaged_names { refused, left_to_caller };

// Locks `directory` (a DOS text ending in "\" or ":") for the run and
// settles what a stopped run left there. A reader that finds such remains
// takes the directory for itself while it settles them. Then a damaged
// DOS-name record stops the run before it uses the directory. 0, or -1
// with the message shown.
int kov_hold_directory(const std::string& directory, lock_mode mode,
                       damaged_names damaged = damaged_names::refused);

}  // namespace kov
