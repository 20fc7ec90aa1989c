// The emulated keyboard: DOS console input without echo.
//
// One code per read: an ordinary key's character code, or 0 followed by the
// scan code of an extended key (F1..F8 = 3Bh..42h, Shift+F1..F8 = 54h..5Bh).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/screen/key_codes.h"

namespace kov {

int dos_read_key();        // blocks until a code is there (or the input ends)
bool dos_key_available();  // the keyboard-hit test
// Waits at most timeout_ms for a key; true when a read will not block (a key
// is there, or the input has ended or the run was stopped). The terminal is
// kept drawn meanwhile, a resize redrawn at once. A test script's keys are
// there at once; once it is used up no key comes and the time is slept.
bool dos_key_wait(int timeout_ms);

// Test seam: replaces the keyboard by a script of codes while alive. Function
// keys are written as {0, scan}; fkey(n) and shift_fkey(n) help. When the
// script is used up, reads give key_end_of_input.
class key_script {
public:
    key_script();  // no keys: every read gives key_end_of_input
    key_script(std::initializer_list<int> codes);
    explicit key_script(std::vector<int> codes);
    // Pieces joined in order: key_script keys{fkey(5), typed("memo.txt\n")}.
    key_script(std::initializer_list<std::vector<int>> pieces);
    ~key_script();
    key_script(const key_script&) = delete;
    key_script& operator=(const key_script&) = delete;
    void add(std::initializer_list<int> codes);
    void add(const std::vector<int>& codes);
    void add_text(std::string_view text);  // each character one code; '\n' as Enter
    [[nodiscard]] bool used_up() const;

private:
    friend int dos_read_key();
    friend bool dos_key_available();
    std::vector<int> codes_;
    std::size_t next_ = 0;
    key_script* previous_ = nullptr;
};
// True while a script replaces the keyboard. Its keys count as typed after
// every flush_keys (they are what the user will type), so flushes keep them.
[[nodiscard]] bool key_script_active();
// True when the keys were prepared before they were asked for (a test script,
// or standard input from a pipe or a file): a flush must not discard them,
// they are the answers to the prompts still to come.
[[nodiscard]] bool keys_prepared_in_advance();
// The keyboard's input side as at start: no codes waiting, no half-read
// key, standard input looked at again and not ended. A living key_script
// stays, and so do the terminal modes the keyboard took (given back at exit).
void keyboard_reset();
std::vector<int> fkey(int n);        // {0, 3Bh + n - 1}
std::vector<int> shift_fkey(int n);  // {0, 54h + n - 1}
std::vector<int> typed(std::string_view text);  // characters; '\n' becomes Enter

}  // namespace kov
