// Text helpers of every layer: ASCII upper case, and the number readers of
// the command line's options and of check-in's type prompts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kov {

// 'a'..'z' as 'A'..'Z'; every other byte as it is.
constexpr char upper_case(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
void upcase(std::string& text);
// Upper-cases the drive letter of "x:..." only: the rest of a path keeps the
// spelling typed, which a host drive looks up first.
void upcase_drive_letter(std::string& path);

// The decimal number after an optional "/" or "-" (up to the first
// non-digit); 0 when it does not fit 16 bits.
std::uint16_t parse_decimal(std::string_view text);
// The same in hexadecimal, 32 bits; the text is upper-cased in place.
std::uint32_t parse_hex32(std::string& text);
// The first run of decimal digits anywhere in the text; 0 when there is none
// or it does not fit 16 bits.
std::uint16_t first_number(std::string_view text);

}  // namespace kov
