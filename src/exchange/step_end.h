// How one step of a check-in or a check-out ended. What leaving means is the
// operation's own: check-in leaves with nothing placed and no entry written,
// check-out leaves quietly with status 0; a failure has been reported where
// it was found.
#pragma once

namespace kov {

enum class step_end {
    next,   // go on with the next step
    leave,  // the operation ends here without a failure of this step's own
    fail,   // the operation ends here as a failure
};

}  // namespace kov
