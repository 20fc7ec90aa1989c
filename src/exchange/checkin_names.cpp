// KOV names for check-in: derived from the DOS name, generated, cleaned.
#include <algorithm>
#include <string>

#include "exchange/check_in.h"
#include "subsystem/dos_names.h"
#include "volume/yuf_volume.h"

namespace kov {

namespace {

// The name of the DOS file's characters; type 0 applies no type's rule,
// suffix 0 adds none.
void build_kov_name(std::string_view dos_name, std::string& name, int suffix, std::uint16_t type) {
    // Blank-filling to full width first lets the steps below write by index and leaves the rest as
    // padding.
    name.assign(kov_name_size, ' ');
    std::size_t count = 0;
    // BOOT becomes SYS_BOOT; a name already starting with SYS gets no second prefix.
    if (type == type_systm && !dos_name.starts_with("SYS")) {
        name.replace(0, 4, "SYS_");
        count = 4;
    }
    if (type == type_dos_text) {
        // The first dot decides, and the match is case-sensitive: NOTE.TXT gives NOTE.
        const std::size_t dot = dos_name.find('.');
        if (dot != std::string_view::npos && dos_name.substr(dot + 1, 3) == "TXT") {
            dos_name = dos_name.substr(0, dot);
        }
    }
    for (const char c : dos_name) {
        if (count == kov_name_size) { break; }
        if (c == '.') { continue; }
        // The mask keeps the table index within 0 to 127, even for characters with the high bit
        // set.
        name[count++] = dos_char_map[static_cast<unsigned char>(c) & 0x7F];
    }
    if (suffix != 0) {
        // The suffix follows a short name directly, but overwrites positions 8 and 9 of a longer
        // one; suffix 1 gives "_A".
        const std::size_t p = std::min<std::size_t>(count, 8);
        name[p] = '_';
        name[p + 1] = static_cast<char>(0x40 + suffix);
    }
}

}  // namespace

void dos_to_kov_name(std::string_view dos_name, std::string& name, std::uint16_t type) {
    build_kov_name(dos_name, name, 0, type);
}

void generated_kov_name(std::string_view dos_name, std::string& name, int suffix) {
    build_kov_name(dos_name, name, suffix, 0);
}

void clean_kov_name(std::string& name) {
    // Trailing blanks are padding and stay; blanks before the last character become underscores,
    // as do digits: "AB 1" gives "AB__".
    const std::size_t last = name.find_last_not_of(' ');
    if (last == std::string::npos) { return; }
    for (std::size_t i = 0; i <= last; ++i) {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!letter && c != '_') { name[i] = '_'; }
    }
}

}  // namespace kov
