// Between two blocks of a long step: the screen kept alive in the menu, and
// the stop signals.
#include "ui/long_step.h"

#include <chrono>

#include "platform/host/bytes_written.h"
#include "platform/host/stop_signals.h"
#include "platform/screen/terminal.h"

namespace kov {
namespace {

using step_clock = std::chrono::steady_clock;

// A few times a second: often enough to be seen moving, seldom enough that
// drawing costs nothing next to the blocks.
constexpr auto progress_interval = std::chrono::milliseconds(250);

// The step under way: the screen's epoch when it began (a new epoch is a
// new step: the screen was drawn on or a key awaited since), the bytes
// written before it, and when its progress was last shown.
struct step_watch {
    bool watching = false;
    std::uint64_t epoch = 0;
    std::uint64_t bytes_before = 0;
    step_clock::time_point last_shown{};
};
step_watch watch;

void keep_screen_alive() {
    const std::uint64_t epoch = terminal_screen_epoch();
    const step_clock::time_point now = step_clock::now();
    if (!watch.watching || epoch != watch.epoch) {
        watch = {true, epoch, bytes_written_so_far(), now};
    } else if (now - watch.last_shown >= progress_interval) {
        watch.last_shown = now;
        terminal_show_progress(long_step_progress_row,
                               long_step_progress_text(bytes_written_so_far() - watch.bytes_before));
        return;
    }
    // What the step drew before this block (its lines, the prompt cleared),
    // a resize, the screen after a continue.
    terminal_catch_up();
}

}  // namespace

bool long_step_stopping() {
    if (terminal_active()) { keep_screen_alive(); }
    return run_interrupted();
}

std::string long_step_progress_text(std::uint64_t bytes) {
    std::string digits = std::to_string(bytes);
    for (std::size_t at = digits.size(); at > 3; at -= 3) { digits.insert(at - 3, 1, ','); }
    return digits + " bytes written";
}

}  // namespace kov
