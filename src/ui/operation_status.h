// How an operation ends (check-in, check-out, initialise, pack, the copies;
// verify within its result; the catalog still gives the status below): the
// frame turns it into the exit code of a command.
#pragma once

namespace kov {

enum class operation_end {
    done,    // the work is complete
    left,    // the user left at a question; what was done before stays
    failed,  // the operation failed; its message was shown
};

inline constexpr int operation_ok = 0;
inline constexpr int operation_failed = -1;

}  // namespace kov
