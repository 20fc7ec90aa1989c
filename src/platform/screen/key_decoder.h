// Terminal input to PC key codes, without any input or output of its own:
// bytes and the time that passed go in, the codes of dos_read_key come out
// (an ordinary key's character, or 0 followed by a scan code). A 0 comes
// out only before a scan code the decoder found: a NUL byte from the
// terminal (Ctrl-Space, Ctrl-@) is no key and is dropped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/key_codes.h"

namespace kov {

// A sequence the current terminal sends for one of its keys, and the PC key
// it stands for (scan 0: a key of no use, swallowed). Terminals disagree on
// the shifted function keys, so the keyboard gives the decoder the table of
// the terminal in use; a sequence found here overrides the built-in decoding.
struct key_binding {
    std::string sequence;
    int scan = 0;
};
using key_table = std::vector<key_binding>;

struct key_decoder {
    key_table table;         // the terminal's own sequences, looked up first
    std::string pending;     // bytes of an unfinished sequence
    int idle_ms = 0;         // time since the last byte while something is pending
    int escape_delay_ms = 300;
    // Mouse clicks give the softkey under them; off while the screen is
    // hidden, where a click hits nothing the user can see.
    bool clicks = true;
    // The terminal's interrupt character (stty intr; -1 for none). It
    // arrives as a byte while a key is awaited and is F8: it leaves the step
    // as F8 does.
    int interrupt_byte = 0x03;
};

// Feeds bytes; complete keys are appended to `codes`.
void decoder_feed(key_decoder& decoder, std::string_view bytes, std::vector<int>& codes);
// Time passed without input. A lone Esc becomes ESC (1Bh) once the delay is
// over; an unfinished sequence is dropped.
void decoder_idle(key_decoder& decoder, int elapsed_ms, std::vector<int>& codes);
// Of the codes typed while the screen is hidden (the terminal too small),
// the ones still acted on: F8 (Esc 8 included), which leaves where it is as
// on the screen. Every other key was typed blind and is dropped.
[[nodiscard]] std::vector<int> keys_acted_on_while_hidden(const std::vector<int>& codes);
// How long to wait for more bytes before decoder_idle is due; -1 when nothing
// is pending.
[[nodiscard]] int decoder_wait_ms(const key_decoder& decoder);

// The table of a terminal from its function-key strings: function_keys[i]
// is what its entry gives for F(i+1) (kf1..kf20; empty when it has none).
// Shift+F1..F8 come from the terminal's family: xterm-likes send them as their
// F13..F20, which carry a modifier ("\E[1;2P"); the VT220 family (the Linux
// console, vt220, rxvt) has plain F13..F20 ("\E[25~") and sends Shift+F1..F8
// as its F11..F18. A terminal without F13 (screen, vt100) relays the keys of
// the terminal it runs in and is taken as xterm-like.
inline constexpr std::size_t terminal_function_keys = 20;
[[nodiscard]] key_table key_table_of(const std::array<std::string, terminal_function_keys>& function_keys);

// Function key (1..8) whose softkey label holds the screen cell, or 0.
[[nodiscard]] int softkey_at(int row, int column);

}  // namespace kov
