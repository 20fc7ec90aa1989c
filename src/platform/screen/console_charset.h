// Code page 437 text in the character set of the user's locale, for what the
// program shows on a terminal. Files and pipes get the program's own bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kov {

// What a terminal is sent for console text in the character set `codeset`
// (a name nl_langinfo gives: "UTF-8", "ISO-8859-1", "ANSI_X3.4-1968"): every
// byte as its code page 437 character, control bytes as their PC glyphs
// (NUL a blank), "?" where the character set has no such character. Line
// feed, carriage return, tab, backspace and bell stay controls, as the PC's
// console executes them. Printable ASCII stays as it is.
[[nodiscard]] std::string cp437_to_charset(std::string_view text, const char* codeset);

// The same for the character set of the locale the environment names
// (LC_ALL, LC_CTYPE, LANG); the plain ASCII set when that locale is not
// installed. Read once; the global locale is not changed.
[[nodiscard]] std::string cp437_for_terminal(std::string_view text);

// Host text (messages naming paths and arguments as the user gave them) as
// a terminal in the character set `codeset` may be sent it: the bytes as
// they are, but control bytes other than line feed and tab as their PC
// glyphs (ESC as its arrow) and the C1 controls as "?" (in a UTF-8 set
// their two-byte form, elsewhere the bare bytes 80h-9Fh), so that no name
// can move the cursor, clear the screen or set the title.
[[nodiscard]] std::string host_text_to_charset(std::string_view text, const char* codeset);
// The same for the locale's character set.
[[nodiscard]] std::string host_text_for_terminal(std::string_view text);

// Whether the locale's character set has the character a code page 437 byte
// shows as (its glyph for a control byte).
[[nodiscard]] bool locale_shows_cp437(std::uint8_t byte);

}  // namespace kov
