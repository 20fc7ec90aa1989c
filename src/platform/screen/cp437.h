// Code page 437, the PC's character set, and Unicode: how the screen and
// the standard streams show the bytes of video memory and of console text.
#pragma once

#include <cstdint>

namespace kov {

// Code page 437: the Unicode character shown for a byte (control bytes as
// their PC glyphs, NUL as a blank), and the byte of a typed character (-1
// when the code page has none).
[[nodiscard]] int cp437_to_unicode(std::uint8_t byte);
[[nodiscard]] int unicode_to_cp437(int code_point);

}  // namespace kov
