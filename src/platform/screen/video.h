// The emulated PC text screen: two pages of 80x25 cells in video memory, the
// BIOS video services that operate on it, and read access for the renderer
// and for tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kov {

inline constexpr int screen_columns = 80;
inline constexpr int screen_rows = 25;
inline constexpr int page_bytes = 4096;
inline constexpr int video_pages = 2;

// BIOS video service (int 10h).
void bios_set_video_mode(int mode);                   // 00h
void bios_set_cursor(int page, int row, int column);  // 02h; row 25 hides it
void bios_get_cursor(int page, int& row, int& column);  // 03h
void bios_select_page(int page);                      // 05h
// 13h write string: mode 0/1 take characters in one attribute (1 moves the
// cursor after the text), mode 2 takes character/attribute pairs.
void bios_write_string(int page, int mode, std::uint8_t attribute, int row, int column,
                       std::span<const std::uint8_t> text);
void bios_beep();
// Direct writes into video memory: row_count whole rows of blanks.
void video_blank_rows(int page, std::uint8_t attribute, int first_row, int row_count);
// Console output: one character at the cursor of the page, keeping the
// cell's attribute; carriage return, line feed, backspace and bell are
// executed; past the last cell the page scrolls up.
void video_put_console_char(int page, std::uint8_t character);

// Reading the screen (renderer, tests).
[[nodiscard]] std::uint8_t video_char(int page, int row, int column);
[[nodiscard]] std::uint8_t video_attribute(int page, int row, int column);
[[nodiscard]] int video_active_page();
// A page as 25 lines of text (trailing blanks kept, bytes as they are).
[[nodiscard]] std::string video_dump(int page);
// The characters of one row, columns [column, column + length).
[[nodiscard]] std::string video_text(int page, int row, int column = 0, int length = 80);
// Beeps sounded since the program started (tests check refused input).
[[nodiscard]] int video_beep_count();

// The renderer's hooks: called after video memory changed and on a beep.
using video_hook = void (*)();
void video_set_hooks(video_hook changed, video_hook beep);

}  // namespace kov
