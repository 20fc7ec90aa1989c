// How one step of an operation (a check-in, a check-out, a whole-volume copy)
// ended, and so how the operation goes on. What leaving means is the
// operation's own: check-in leaves with nothing placed and no entry written,
// check-out leaves quietly with status 0. A failure has been reported where
// it was found.
#pragma once

namespace kov {

enum class step_end {
    next,           // go on with the next step (or entry)
    done,           // the operation's work is complete
    leave,          // the operation ends here without a failure of this step's own
    fail,           // the operation ends here as a failure; what was done before stays
    fail_at_start,  // a failure before anything was done: no closing lines of a finished run
};

}  // namespace kov
