// Code page 437 bytes as characters of the locale's character set, through
// iconv: one table of 256 byte strings per character set.
#include "platform/screen/console_charset.h"

#include <array>

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include "platform/screen/cp437.h"

namespace kov {
namespace {

// Each byte's text for console output (an empty entry: the set has no such
// character), and whether the set has the character the screen shows for it.
struct charset_table {
    std::array<std::string, 256> text;
    std::array<bool, 256> shows{};
    // The glyphs of the control bytes, those the console executes too.
    std::array<std::string, 32> control_glyph;
    bool utf8 = false;
};

// Bytes the PC's console acts on instead of showing a glyph.
bool executed_control(int byte) {
    return byte == '\n' || byte == '\r' || byte == '\t' || byte == '\b' || byte == '\a';
}

// The character set's bytes for one Unicode character; empty when it has none.
std::string encode(iconv_t cd, int code_point) {
    std::array<unsigned char, 4> in = {static_cast<unsigned char>(code_point & 0xFF),
                                       static_cast<unsigned char>((code_point >> 8) & 0xFF),
                                       static_cast<unsigned char>((code_point >> 16) & 0xFF), 0};
    std::array<char, 16> out{};
    char* in_ptr = reinterpret_cast<char*>(in.data());
    std::size_t in_left = in.size();
    char* out_ptr = out.data();
    std::size_t out_left = out.size();
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state
    if (::iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1) || in_left != 0) {
        return {};
    }
    return std::string(out.data(), out.size() - out_left);
}

charset_table table_for(const char* codeset) {
    charset_table table;
    iconv_t cd = ::iconv_open(codeset, "UTF-32LE");
    for (int b = 0; b < 256; ++b) {
        const auto i = static_cast<std::size_t>(b);
        std::string glyph;
        if (cd != reinterpret_cast<iconv_t>(-1)) { glyph = encode(cd, cp437_to_unicode(static_cast<std::uint8_t>(b))); }
        table.shows[i] = !glyph.empty();
        const bool plain = executed_control(b) || (b >= 0x20 && b < 0x7F);
        table.text[i] = plain ? std::string(1, static_cast<char>(b)) : glyph;
        if (b < 0x20) { table.control_glyph[i] = glyph; }
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) { ::iconv_close(cd); }
    const std::string_view name(codeset);
    table.utf8 = name == "UTF-8" || name == "utf-8" || name == "UTF8" || name == "utf8";
    return table;
}

std::string host_text(std::string_view text, const charset_table& table) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F) {
            const std::string& glyph = byte < 0x20 ? table.control_glyph[byte] : table.text[byte];
            out += glyph.empty() ? std::string_view("?") : std::string_view(glyph);
        } else if (table.utf8 && byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += '?';
            ++i;
        } else if (!table.utf8 && byte >= 0x80 && byte <= 0x9F) {
            out += '?';
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

std::string convert(std::string_view text, const charset_table& table) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const std::string& entry = table.text[static_cast<unsigned char>(ch)];
        out += entry.empty() ? std::string_view("?") : std::string_view(entry);
    }
    return out;
}

// The character set of the environment's locale, asked without making that
// locale the program's: number formats and character classes stay "C".
const charset_table& locale_table() {
    static const charset_table table = [] {
        std::string codeset = "ANSI_X3.4-1968";
        if (locale_t loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr)); loc != nullptr) {
            if (const char* name = ::nl_langinfo_l(CODESET, loc); name != nullptr && name[0] != '\0') {
                codeset = name;
            }
            ::freelocale(loc);
        }
        return table_for(codeset.c_str());
    }();
    return table;
}

}  // namespace

std::string cp437_to_charset(std::string_view text, const char* codeset) { return convert(text, table_for(codeset)); }

std::string cp437_for_terminal(std::string_view text) { return convert(text, locale_table()); }

std::string host_text_to_charset(std::string_view text, const char* codeset) {
    return host_text(text, table_for(codeset));
}

std::string host_text_for_terminal(std::string_view text) { return host_text(text, locale_table()); }

bool locale_shows_cp437(std::uint8_t byte) { return locale_table().shows[byte]; }

}  // namespace kov
