// The look long loops take between two blocks of their work.
#pragma once

namespace kov {

// True when the run is stopping (a stop signal was recorded): the loop ends
// its step as a failure. Before that, a screen given back for Ctrl-Z and
// taken again after fg is drawn whole, so that a long copy that draws
// nothing does not leave it blank until its next line.
[[nodiscard]] bool long_step_stopping();

}  // namespace kov
