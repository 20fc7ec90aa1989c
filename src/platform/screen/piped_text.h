// Console text on its way into a file or a pipe. The program pads its lines
// with blanks and prints lines of blanks to wipe rows of the screen; in a
// file those are only noise, so lines lose their trailing blanks and a line
// of nothing but blanks is left out. An empty line stays.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kov {

class piped_text {
public:
    // What of `text` can go out now. Blanks that may yet end their line are
    // held until the line goes on (they go out) or ends (they are dropped).
    [[nodiscard]] std::string take(std::string_view text);
    // The blanks held: for when output stops before the line ends (a key is
    // awaited after a prompt, the program ends).
    [[nodiscard]] std::string release();

private:
    std::size_t held_blanks_ = 0;
    bool line_started_ = false;  // something other than blanks went out in this line
};

}  // namespace kov
