// Keyboard and line input: function-key menus, the line editor, the pauses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kov {

int key_position(std::string_view text, int character);  // 1-based, 0 = none
void flush_keys();
int read_fkey(std::string_view allowed);  // scan code; F8 (42h) at end of input
// The line editor. Returns the length; 0 with an empty buffer = F8 (cancel),
// 0 with "\r" = Enter on a blank line. At most `capacity` characters are
// taken; more are refused with a beep.
int read_line(std::string_view prompt, std::string& buffer, std::size_t capacity = 79);
int wait_key();             // the pause line; returns the code read
// The pause line offering ESC: 1 if ESC (or the end of the input), else 0;
// escape_flag of the run mode is set to the same.
int wait_key_or_escape();
int ask_enter();            // 1 if Enter, else 0

}  // namespace kov
