// The codes of dos_read_key: an ordinary key's character code, or 0
// followed by the scan code of an extended key. The keyboard gives them, the
// decoder makes them of the terminal's bytes, the program's dialogs ask for
// them.
#pragma once

namespace kov {

// Returned by dos_read_key when the input has ended (standard input at its
// end in command-line mode, or a test script used up). It is none of the keys
// any dialog asks for; every wait that offers a way out takes it.
inline constexpr int key_end_of_input = -1;

inline constexpr int key_enter = 0x0D;
inline constexpr int key_escape = 0x1B;
inline constexpr int key_backspace = 0x08;
inline constexpr int scan_f1 = 0x3B;       // F1..F8 = scan_f1 + 0..7
inline constexpr int scan_f8 = 0x42;
inline constexpr int scan_shift_f1 = 0x54; // Shift+F1..F8 = scan_shift_f1 + 0..7
inline constexpr int scan_shift_f8 = 0x5B;

// Scan codes of the extended keys the decoder knows besides F1..F8.
inline constexpr int scan_f9 = 0x43;
inline constexpr int scan_f10 = 0x44;
inline constexpr int scan_f11 = 0x85;
inline constexpr int scan_f12 = 0x86;
inline constexpr int scan_home = 0x47;
inline constexpr int scan_up = 0x48;
inline constexpr int scan_page_up = 0x49;
inline constexpr int scan_left = 0x4B;
inline constexpr int scan_right = 0x4D;
inline constexpr int scan_end = 0x4F;
inline constexpr int scan_down = 0x50;
inline constexpr int scan_page_down = 0x51;
inline constexpr int scan_insert = 0x52;
inline constexpr int scan_delete = 0x53;

// A typed character outside ASCII comes out as this base plus its Unicode
// code point; the keyboard turns it into the code-page character.
inline constexpr int key_unicode_base = 0x10000;

}  // namespace kov
