// The code page 437 table, made once through iconv with the PC glyphs of
// the control bytes put in.
#include "platform/screen/cp437.h"

#include <array>
#include <cstddef>

#include <iconv.h>

namespace kov {
namespace {

// The PC glyphs of the control bytes, which iconv maps to control characters
// and which must never reach the terminal raw (a KOV file name may hold any
// byte).
constexpr std::array<int, 32> control_glyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr int house_glyph = 0x2302;  // 7Fh

const std::array<int, 256>& cp437_table() {
    static const std::array<int, 256> table = [] {
        std::array<int, 256> t{};
        for (int b = 0; b < 256; ++b) { t[static_cast<std::size_t>(b)] = b < 0x80 ? b : 0xFFFD; }
        for (int b = 0; b < 32; ++b) { t[static_cast<std::size_t>(b)] = control_glyphs[static_cast<std::size_t>(b)]; }
        t[0x7F] = house_glyph;
        iconv_t cd = ::iconv_open("UTF-32LE", "CP437");
        if (cd == reinterpret_cast<iconv_t>(-1)) { return t; }
        for (int b = 0x20; b < 256; ++b) {
            if (b == 0x7F) { continue; }
            char in = static_cast<char>(b);
            std::array<unsigned char, 8> out{};
            char* in_ptr = &in;
            std::size_t in_left = 1;
            char* out_ptr = reinterpret_cast<char*>(out.data());
            std::size_t out_left = out.size();
            if (::iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<std::size_t>(-1) &&
                out_left == out.size() - 4) {
                t[static_cast<std::size_t>(b)] = out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24);
            }
        }
        ::iconv_close(cd);
        return t;
    }();
    return table;
}

}  // namespace

int cp437_to_unicode(std::uint8_t byte) { return cp437_table()[byte]; }

int unicode_to_cp437(int code_point) {
    if (code_point >= 0x20 && code_point < 0x7F) { return code_point; }
    const auto& table = cp437_table();
    for (int b = 0x80; b < 256; ++b) {
        if (table[static_cast<std::size_t>(b)] == code_point) { return b; }
    }
    return -1;
}

}  // namespace kov
