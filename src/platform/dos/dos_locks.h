// The run locks of DOS directories: each DOS directory text resolved onto
// its host directory, which the run locks of host/run_locks.h hold.
#pragma once

#include <span>
#include <string>

#include "platform/host/run_locks.h"

namespace kov {

struct directory_lock {
    std::string dos_directory;  // a DOS directory text ("work\", "D:\KOV\", "")
    lock_mode mode = lock_mode::shared;
};

// Locks the host directories that the DOS directories name, in the fixed
// order. 0 when all are locked (a directory that cannot be found is left
// alone: the operation will report it itself); -1 when one is still held by
// another run when the wait ends, with its DOS text in `busy`. Locks taken
// before the failure stay held until the end of the operation.
int lock_directories(std::span<const directory_lock> requests, std::string& busy);

// Lets go of the lock on one directory before the operation ends (to take
// it again in another mode). Nothing happens when the run does not hold it.
void unlock_directory(const std::string& dos_directory);

}  // namespace kov
