// Between two blocks of a long step: the screen after a continue, and the
// stop signals.
#include "ui/long_step.h"

#include "platform/host/stop_signals.h"
#include "platform/screen/terminal.h"

namespace kov {

bool long_step_stopping() {
    terminal_redraw_if_continued();
    return run_interrupted();
}

}  // namespace kov
