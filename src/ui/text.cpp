// Text helpers of every layer: upper case and the number readers.
#include "ui/text.h"

namespace kov {

void upcase(std::string& text) {
    for (char& ch : text) { ch = upper_case(ch); }
}

void upcase_drive_letter(std::string& path) {
    // The size test comes first, so an empty or one-character path is never indexed at 1. "c:dir"
    // becomes "C:dir".
    if (path.size() >= 2 && path[1] == ':') { path[0] = upper_case(path[0]); }
}

std::uint16_t parse_decimal(std::string_view text) {
    // One leading mark is dropped as an option prefix, not read as a sign: "-12x" gives 12.
    if (!text.empty() && (text[0] == '/' || text[0] == '-')) { text.remove_prefix(1); }
    std::uint32_t value = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') { break; }
        value = value * 10 + static_cast<std::uint32_t>(ch - '0');
        // A number too big for 16 bits is no number (callers refuse 0).
        if (value > 0xFFFF) { return 0; }
    }
    return static_cast<std::uint16_t>(value);
}

std::uint32_t parse_hex32(std::string& text) {
    // Must precede the loop, which knows only 'A' to 'F': "/1f" becomes "/1F" and gives 31.
    upcase(text);
    std::string_view rest = text;
    if (!rest.empty() && (rest[0] == '/' || rest[0] == '-')) { rest.remove_prefix(1); }
    // 64 bits leave room for one digit beyond the limit, so the test in the loop sees the excess
    // before anything wraps.
    std::uint64_t value = 0;
    for (const char ch : rest) {
        int digit = 0;
        if (ch >= '0' && ch <= '9') {
            digit = ch - '0';
        } else if (ch >= 'A' && ch <= 'F') {
            digit = ch - 'A' + 10;
        } else {
            break;
        }
        value = value * 16 + static_cast<std::uint64_t>(digit);
        // More than 32 bits: no address (callers refuse 0).
        if (value > 0xFFFFFFFFu) { return 0; }
    }
    return static_cast<std::uint32_t>(value);
}

// "AB12C7" gives 12. When the first run is too big the result is 0, and later runs are not tried.
std::uint16_t first_number(std::string_view text) {
    const auto first = text.find_first_of("0123456789");
    if (first == std::string_view::npos) { return 0; }
    std::uint32_t value = 0;
    for (std::size_t i = first; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
        if (value > 0xFFFF) { return 0; }
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace kov
