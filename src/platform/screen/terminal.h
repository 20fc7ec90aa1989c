// The user's terminal as the display of the emulated PC (interactive mode
// only): the active video page drawn with the terminal library, PC
// attributes as colours, code page 437 characters as Unicode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/key_decoder.h"

namespace kov {

// Takes over the terminal; false (nothing changed) when standard input and
// output are not a usable terminal. The terminal is given back by
// terminal_stop, at exit (a hang-up, SIGTERM and SIGINT end the run through
// its exit), and on SIGQUIT and the crash signals.
bool terminal_start();
void terminal_stop();
// Why the last terminal_start found no usable terminal, as one sentence
// (nothing after a start that succeeded).
[[nodiscard]] std::optional<std::string> terminal_start_problem();
[[nodiscard]] bool terminal_active();
// Draws the active page and the cursor now (after a resize, redraws all).
void terminal_refresh();
// For work that draws nothing for a while (a long copy, a slow pipe): when
// the program was continued after a stop, the screen is drawn whole now,
// not at the next write or key wait. Only a flag is looked at otherwise.
// Never from a signal handler: it draws with the terminal library.
void terminal_redraw_if_continued();

// Between two blocks of a long step (ui/long_step.h), all cheap while
// nothing is to be drawn. The epoch moves whenever video memory changes or
// a key is awaited: a step sees by it that it has begun.
[[nodiscard]] std::uint64_t terminal_screen_epoch();
// Draws what is not on the terminal yet: a resize or a continue after a
// stop at once, changes of video memory when the last drawing is older than
// running output waits for (40 ms). Only flags and, after a change, the
// clock are looked at otherwise.
void terminal_catch_up();
// Draws the screen now with one line of text over row `row` of page 0 (in
// the attributes of the cells under it), until the program next writes to
// video memory or waits for a key; the line is never in video memory.
void terminal_show_progress(int row, std::string_view line);
// The step is over (a key is awaited): the line goes at the next drawing.
void terminal_drop_progress();

// The key table of a terminal type from its terminfo entry (empty when the
// type is unknown): what the keyboard decodes the terminal's keys by.
[[nodiscard]] key_table terminal_key_table(const char* term_name);

// The terminal's interrupt key (stty intr) as it was before the screen took
// the terminal, -1 for none. The screen keeps the terminal driver's signals
// for the suspend key only; the interrupt key comes in as a byte.
[[nodiscard]] int terminal_interrupt_key();

// True while the terminal is smaller than the emulated screen: the notice
// asking for a larger terminal is shown instead of the screen, so keys typed
// meanwhile were typed blind and are not acted on (F8 aside, as the notice
// says).
[[nodiscard]] bool terminal_too_small();
// The lines of that notice for a terminal of the size given: the words
// wrapped to the width (a word longer than it broken), a shorter wording
// where the whole one needs more rows than there are, and at most `rows`
// lines. The first line of the full wording is always the request itself.
[[nodiscard]] std::vector<std::string> too_small_notice(int columns, int rows);

// Whether the screen shows no colour: NO_COLOR is set, or the terminal type
// in TERM has no colours (vt100, vt220). Asked before the screen starts, to
// report the display in the equipment list; false where TERM names no type.
[[nodiscard]] bool terminal_shows_no_colour();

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
// Without colours an attribute is shown by what a monochrome display can
// show: a bright foreground bold, a background other than black or the
// screen's blue reversed (the labels, bars and fields), a coloured
// foreground (the monochrome underline attribute 01h among them) underlined.
[[nodiscard]] cell_style style_of(std::uint8_t attribute, int colours);
// The terminal library's colour number of a PC colour 0..7.
[[nodiscard]] int curses_colour(int pc_colour);

}  // namespace kov
