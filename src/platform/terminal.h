// The user's terminal as the display of the emulated PC (interactive mode
// only): the active video page drawn with the terminal library, PC
// attributes as colours, code page 437 characters as Unicode.
#pragma once

#include <cstdint>

#include "platform/key_decoder.h"

namespace kov {

// Takes over the terminal; false (nothing changed) when standard input and
// output are not a usable terminal. The terminal is given back by
// terminal_stop, at exit (a hang-up, SIGTERM and SIGINT end the run through
// its exit), and on SIGQUIT and the crash signals.
bool terminal_start();
void terminal_stop();
[[nodiscard]] bool terminal_active();
// Draws the active page and the cursor now (after a resize, redraws all).
void terminal_refresh();

// The key table of a terminal type from its terminfo entry (empty when the
// type is unknown): what the keyboard decodes the terminal's keys by.
[[nodiscard]] key_table terminal_key_table(const char* term_name);

// The terminal's interrupt key (stty intr) as it was before the screen took
// the terminal, -1 for none. The screen keeps the terminal driver's signals
// for the suspend key only; the interrupt key comes in as a byte.
[[nodiscard]] int terminal_interrupt_key();

// True while the terminal is smaller than the emulated screen: the notice
// asking for a larger terminal is shown instead of the screen, so keys typed
// meanwhile were typed blind and are not acted on.
[[nodiscard]] bool terminal_too_small();

// Code page 437: the Unicode character shown for a byte (control bytes as
// their PC glyphs, NUL as a blank), and the byte of a typed character (-1
// when the code page has none).
[[nodiscard]] int cp437_to_unicode(std::uint8_t byte);
[[nodiscard]] int unicode_to_cp437(int code_point);

// How a PC attribute is shown. Colours are PC colour numbers 0..15
// (blue = 1, red = 4, brown = 6); the renderer maps them onto the terminal's.
struct cell_style {
    int foreground = 7;
    int background = 0;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool underline = false;
};
// colours: how many colours the terminal has (0 = none, or NO_COLOR is set).
[[nodiscard]] cell_style style_of(std::uint8_t attribute, int colours);
// The terminal library's colour number of a PC colour 0..7.
[[nodiscard]] int curses_colour(int pc_colour);

}  // namespace kov
