// Decoding terminal input: plain bytes, UTF-8 characters, the sequences of
// the terminal's own table, the escape sequences of xterm-like terminals,
// tmux and the Linux console, mouse clicks on the softkey bar, the
// Esc-digit alternative for the function keys, and the terminal's interrupt
// character.
#include "platform/screen/key_decoder.h"

#include <array>
#include <cstddef>

#include "platform/screen/key_codes.h"

namespace kov {
namespace {

constexpr char esc = '\x1b';

// Esc followed by one of these gives Shift+F1..F8 (the shifted digit keys).
constexpr std::string_view shifted_digits = "!@#$%^&*";

enum class parse { done, incomplete };

void emit_extended(std::vector<int>& codes, int scan) {
    codes.push_back(0);
    codes.push_back(scan);
}

// Function key n (1..12); shifted F1..F8 give the Shift scan codes.
void emit_function(std::vector<int>& codes, int n, bool shift) {
    if (n >= 1 && n <= 8) {
        emit_extended(codes, (shift ? scan_shift_f1 : scan_f1) + n - 1);
    } else if (n == 9 || n == 10) {
        emit_extended(codes, scan_f9 + n - 9);
    } else if (n == 11 || n == 12) {
        emit_extended(codes, scan_f11 + n - 11);
    }
}

// Number of the function key for "ESC [ N ~" (F13..F20 count as Shift+F1..F8).
void emit_tilde_key(std::vector<int>& codes, int number, bool shift) {
    switch (number) {
    case 1: case 7: emit_extended(codes, scan_home); return;
    case 2: emit_extended(codes, scan_insert); return;
    case 3: emit_extended(codes, scan_delete); return;
    case 4: case 8: emit_extended(codes, scan_end); return;
    case 5: emit_extended(codes, scan_page_up); return;
    case 6: emit_extended(codes, scan_page_down); return;
    default: break;
    }
    static constexpr std::array<int, 24> function_of = {
        // 11..34 -> F1..F20 (0 = no key)
        1, 2, 3, 4, 5, 0, 6, 7, 8, 9, 10, 0, 11, 12, 13, 14, 0, 15, 16, 0, 17, 18, 19, 20};
    if (number < 11 || number > 34) { return; }
    const int n = function_of[static_cast<std::size_t>(number - 11)];
    if (n >= 13) {
        emit_function(codes, n - 12, true);
    } else if (n != 0) {
        emit_function(codes, n, shift);
    }
}

void emit_letter_key(std::vector<int>& codes, char final, bool shift) {
    switch (final) {
    case 'P': emit_function(codes, 1, shift); break;
    case 'Q': emit_function(codes, 2, shift); break;
    case 'R': emit_function(codes, 3, shift); break;
    case 'S': emit_function(codes, 4, shift); break;
    case 'A': emit_extended(codes, scan_up); break;
    case 'B': emit_extended(codes, scan_down); break;
    case 'C': emit_extended(codes, scan_right); break;
    case 'D': emit_extended(codes, scan_left); break;
    case 'H': emit_extended(codes, scan_home); break;
    case 'F': emit_extended(codes, scan_end); break;
    default: break;  // keys the program has no use for
    }
}

// Numeric parameters "a;b;c" of a sequence (missing ones are 0).
std::array<int, 3> parameters(std::string_view text) {
    std::array<int, 3> values{};
    std::size_t index = 0;
    for (const char ch : text) {
        if (ch == ';') {
            if (++index >= values.size()) { break; }
        } else if (ch >= '0' && ch <= '9' && values[index] < 10000) {
            values[index] = values[index] * 10 + (ch - '0');
        }
    }
    return values;
}

// A modifier parameter of 2, 4, 6 or 8 includes Shift.
bool shift_modifier(int modifier) { return modifier >= 2 && ((modifier - 1) & 1) != 0; }

void emit_click(std::vector<int>& codes, int row, int column) {
    const int n = softkey_at(row, column);
    if (n != 0) { emit_function(codes, n, false); }
}

// "ESC [" sequences; `used` receives the length of the whole sequence. A
// mouse report gives its softkey only when `clicks` is set.
parse parse_csi(std::string_view s, std::size_t& used, std::vector<int>& codes, bool clicks) {
    if (s.size() < 3) { return parse::incomplete; }
    if (s[2] == '[') {  // Linux console F1..F5: ESC [ [ A..E
        if (s.size() < 4) { return parse::incomplete; }
        used = 4;
        if (s[3] >= 'A' && s[3] <= 'E') { emit_function(codes, s[3] - 'A' + 1, false); }
        return parse::done;
    }
    if (s[2] == 'M') {  // X10 mouse report: ESC [ M button column row
        if (s.size() < 6) { return parse::incomplete; }
        used = 6;
        const int button = static_cast<unsigned char>(s[3]) - 32;
        if (clicks && (button & 3) == 0 && (button & 64) == 0) {
            emit_click(codes, static_cast<unsigned char>(s[5]) - 33, static_cast<unsigned char>(s[4]) - 33);
        }
        return parse::done;
    }
    // Parameter bytes, intermediate bytes, one final byte.
    std::size_t i = 2;
    while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x20 && static_cast<unsigned char>(s[i]) <= 0x3F) {
        ++i;
    }
    if (i >= s.size()) { return parse::incomplete; }
    const auto final = static_cast<unsigned char>(s[i]);
    used = i + 1;
    if (final < 0x40 || final > 0x7E) {
        used = i;  // malformed: drop what came before, decode the rest afresh
        return parse::done;
    }
    const std::string_view body = s.substr(2, i - 2);
    if (!body.empty() && body[0] == '<') {  // SGR mouse report: ESC [ < b ; x ; y M
        const auto p = parameters(body.substr(1));
        if (clicks && final == 'M' && (p[0] & ~(4 | 8 | 16)) == 0) { emit_click(codes, p[2] - 1, p[1] - 1); }
        return parse::done;
    }
    const auto p = parameters(body);
    if (final == '~') {
        emit_tilde_key(codes, p[0], shift_modifier(p[1]));
    } else {
        emit_letter_key(codes, static_cast<char>(final), shift_modifier(p[1]));
    }
    return parse::done;
}

// "ESC O" sequences: F1..F4 and the cursor keys in application mode,
// optionally with a modifier digit ("ESC O 2 P").
parse parse_ss3(std::string_view s, std::size_t& used, std::vector<int>& codes) {
    std::size_t i = 2;
    int modifier = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        modifier = s[i] - '0';
        ++i;
    }
    if (i >= s.size()) { return parse::incomplete; }
    used = i + 1;
    emit_letter_key(codes, s[i], shift_modifier(modifier));
    return parse::done;
}

// Sequence starting with ESC at the front of s.
parse parse_escape(std::string_view s, std::size_t& used, std::vector<int>& codes, bool clicks) {
    if (s.size() < 2) { return parse::incomplete; }
    const char next = s[1];
    if (next == '[') { return parse_csi(s, used, codes, clicks); }
    if (next == 'O') { return parse_ss3(s, used, codes); }
    if (next >= '1' && next <= '8') {
        used = 2;
        emit_function(codes, next - '0', false);
        return parse::done;
    }
    if (const auto shifted = shifted_digits.find(next); shifted != std::string_view::npos) {
        used = 2;
        emit_function(codes, static_cast<int>(shifted) + 1, true);
        return parse::done;
    }
    // Any other byte: the Esc was a key of its own; the byte is decoded next.
    used = 1;
    codes.push_back(key_escape);
    return parse::done;
}

// A sequence of the terminal's table at the front of s: whole (its key is
// emitted), or s is only its beginning so far.
parse match_table(const key_table& table, std::string_view s, std::size_t& used, std::vector<int>& codes,
                  bool& matched) {
    matched = false;
    bool beginning = false;
    for (const key_binding& binding : table) {
        const std::string_view sequence = binding.sequence;
        if (s.size() >= sequence.size()) {
            if (s.substr(0, sequence.size()) == sequence) {
                matched = true;
                used = sequence.size();
                if (binding.scan != 0) { emit_extended(codes, binding.scan); }
                return parse::done;
            }
        } else if (sequence.substr(0, s.size()) == s) {
            beginning = true;
        }
    }
    matched = beginning;
    return beginning ? parse::incomplete : parse::done;
}

// A key sequence carries a modifier: "\E[1;2P", "\E[15;2~", "\EO2P".
bool has_modifier(std::string_view sequence) {
    if (sequence.find(';') != std::string_view::npos) { return true; }
    return sequence.size() > 3 && sequence.substr(0, 2) == "\x1bO" && sequence[2] >= '0' && sequence[2] <= '9';
}

// A UTF-8 character at the front of s.
parse parse_utf8(std::string_view s, std::size_t& used, std::vector<int>& codes) {
    const auto lead = static_cast<unsigned char>(s[0]);
    std::size_t length = 0;
    int value = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        used = 1;  // a stray continuation byte: dropped
        return parse::done;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= s.size()) { return parse::incomplete; }
        const auto ch = static_cast<unsigned char>(s[i]);
        if ((ch & 0xC0) != 0x80) {
            used = i;  // broken character: dropped
            return parse::done;
        }
        value = (value << 6) | (ch & 0x3F);
    }
    used = length;
    codes.push_back(key_unicode_base + value);
    return parse::done;
}

}  // namespace

void decoder_feed(key_decoder& decoder, std::string_view bytes, std::vector<int>& codes) {
    if (bytes.empty()) { return; }
    decoder.pending += bytes;
    decoder.idle_ms = 0;
    std::string_view rest = decoder.pending;
    while (!rest.empty()) {
        std::size_t used = 1;
        const auto first = static_cast<unsigned char>(rest[0]);
        if (first == decoder.interrupt_byte) {
            emit_function(codes, 8, false);
        } else if (first == static_cast<unsigned char>(esc)) {
            bool matched = false;
            if (match_table(decoder.table, rest, used, codes, matched) == parse::incomplete) { break; }
            if (!matched && parse_escape(rest, used, codes, decoder.clicks) == parse::incomplete) { break; }
        } else if (first >= 0x80) {
            if (parse_utf8(rest, used, codes) == parse::incomplete) { break; }
        } else if (first == 0) {
            // Ctrl-Space or Ctrl-@: a terminal's NUL is no key of the PC.
            // Only the decoder makes the 0 that leads an extended key, so a
            // NUL typed is dropped rather than taken as the next key's prefix.
        } else if (first == 0x7F) {
            codes.push_back(key_backspace);  // the terminal's Backspace key
        } else if (first == '\n') {
            codes.push_back(key_enter);
        } else {
            codes.push_back(first);
        }
        rest.remove_prefix(used);
    }
    decoder.pending = std::string(rest);
}

void decoder_idle(key_decoder& decoder, int elapsed_ms, std::vector<int>& codes) {
    if (decoder.pending.empty()) { return; }
    decoder.idle_ms += elapsed_ms;
    if (decoder.idle_ms < decoder.escape_delay_ms) { return; }
    // Nothing more came: a lone Esc is the ESC key; an unfinished sequence
    // (or character) is dropped.
    if (decoder.pending == std::string_view("\x1b")) { codes.push_back(key_escape); }
    decoder.pending.clear();
    decoder.idle_ms = 0;
}

std::vector<int> keys_acted_on_while_hidden(const std::vector<int>& codes) {
    std::vector<int> kept;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] != 0 || i + 1 >= codes.size()) { continue; }
        if (codes[i + 1] == scan_f8) {
            kept.push_back(0);
            kept.push_back(scan_f8);
        }
        ++i;  // the scan code of the extended key
    }
    return kept;
}

int decoder_wait_ms(const key_decoder& decoder) {
    if (decoder.pending.empty()) { return -1; }
    return decoder.idle_ms >= decoder.escape_delay_ms ? 0 : decoder.escape_delay_ms - decoder.idle_ms;
}

key_table key_table_of(const std::array<std::string, terminal_function_keys>& function_keys) {
    // What the VT220 family sends for F11..F20 where its entry leaves one out
    // (vt220 has no F15 and F16).
    static constexpr std::array<std::string_view, 10> vt220_keys = {
        "\x1b[23~", "\x1b[24~", "\x1b[25~", "\x1b[26~", "\x1b[28~",
        "\x1b[29~", "\x1b[31~", "\x1b[32~", "\x1b[33~", "\x1b[34~"};
    key_table table;
    // Only escape sequences: a terminal whose key sends a plain byte keeps
    // that byte as typed text, and Esc-digit stays the way for every terminal.
    const auto add = [&table](std::string_view sequence, int scan) {
        if (sequence.size() >= 2 && sequence[0] == esc) { table.push_back({std::string(sequence), scan}); }
    };
    const auto key = [&function_keys](int n) -> const std::string& {
        return function_keys[static_cast<std::size_t>(n - 1)];
    };
    for (int n = 1; n <= 8; ++n) { add(key(n), scan_f1 + n - 1); }
    const bool vt220_family = !key(13).empty() && !has_modifier(key(13));
    if (vt220_family) {
        // Shift+F1..F8 are F11..F18; Shift+F9 and Shift+F10 (F19, F20) are
        // no keys of the program.
        for (int n = 11; n <= 20; ++n) {
            const std::string_view sequence =
                key(n).empty() ? vt220_keys[static_cast<std::size_t>(n - 11)] : std::string_view(key(n));
            add(sequence, n <= 18 ? scan_shift_f1 + n - 11 : 0);
        }
    } else {
        for (int n = 13; n <= 20; ++n) { add(key(n), scan_shift_f1 + n - 13); }
    }
    return table;
}

int softkey_at(int row, int column) {
    if (row != 23 && row != 24) { return 0; }
    for (int n = 1; n <= 8; ++n) {
        const int start = 10 * n + (n & 1) - 9;
        // The label's 8 cells and its digit just left of it.
        if (column >= start - 1 && column < start + 8) { return n; }
    }
    return 0;
}

}  // namespace kov
