// Trailing blanks and lines of blanks taken out of console text for a file
// or a pipe, across the pieces the text is printed in.
#include "platform/screen/piped_text.h"

namespace kov {

std::string piped_text::take(std::string_view text) {
    std::string out;
    out.reserve(text.size() + held_blanks_);
    for (const char ch : text) {
        if (ch == ' ') {
            ++held_blanks_;
            continue;
        }
        if (ch == '\n') {
            // A line of blanks alone was printed to wipe a row: it goes whole.
            const bool wiping_line = held_blanks_ != 0 && !line_started_;
            held_blanks_ = 0;
            line_started_ = false;
            if (!wiping_line) { out += '\n'; }
            continue;
        }
        out.append(held_blanks_, ' ');
        held_blanks_ = 0;
        out += ch;
        line_started_ = true;
    }
    return out;
}

std::string piped_text::release() {
    std::string out(held_blanks_, ' ');
    if (held_blanks_ != 0) { line_started_ = true; }
    held_blanks_ = 0;
    return out;
}

}  // namespace kov
