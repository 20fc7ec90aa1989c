// The look long loops take between two blocks of their work.
#pragma once

#include <cstdint>
#include <string>

namespace kov {

// True when the run is stopping (a stop signal was recorded): the loop ends
// its step as a failure. Before that, in the menu, the screen is kept alive:
// what the step drew before its block is put on the terminal (at once after
// a key wait, else within the 40 ms running output waits at most);
// a resize, or a continue after a stop, is drawn at once; and a few times a
// second the bytes the step has written so far show on row 10, the work
// area's last row above the prompt (the line is never in video memory, and
// goes as soon as the step draws its next line or the program waits for a
// key). Only flags and the clock are looked at otherwise; on the command
// line nothing is drawn.
[[nodiscard]] bool long_step_stopping();

// The progress line for the bytes written so far: "1,048,576 bytes written".
[[nodiscard]] std::string long_step_progress_text(std::uint64_t bytes);

// The work area's row that carries the progress line.
inline constexpr int long_step_progress_row = 10;

}  // namespace kov
