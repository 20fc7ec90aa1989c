// Console text for a file or pipe: trailing blanks and lines of blanks go,
// whatever pieces the text comes in; empty lines, inner blanks and the
// blanks of a prompt that waits stay.
#include "platform/screen/piped_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kov {
namespace {

struct piped_case {
    const char* what;
    std::vector<std::string> pieces;
    std::string out;  // all the pieces have given, then what release gives
};

TEST(PipedText, LinesLoseTheirPadding) {
    const piped_case cases[] = {
        {"a padded line", {"File count = 1                                                  \n"}, "File count = 1\n"},
        {"a line of 79 blanks", {std::string(79, ' ') + "\n", "File count = 1 \n"}, "File count = 1\n"},
        {"an empty line stays", {"a\n", "\n", "b\n"}, "a\n\nb\n"},
        {"inner blanks stay", {"Copying file: \"A B       \"                    \n"}, "Copying file: \"A B       \"\n"},
        {"blanks across pieces, then more text", {"VOLUME LABEL: ", "KOV_A ", "x\n"}, "VOLUME LABEL: KOV_A x\n"},
        {"blanks across pieces, then the line's end", {"VOLUME LABEL: ", "KOV_A ", "\n"}, "VOLUME LABEL: KOV_A\n"},
        {"a blank line in pieces", {"   ", "   ", "\n", "x\n"}, "x\n"},
        {"a prompt that waits keeps its blank", {"Name? "}, "Name? "},
        {"leading blanks stay", {"   12 files\n"}, "   12 files\n"},
        {"NUL and controls are not blanks", {std::string("\0\0 \n", 4), "\t \n"}, std::string("\0\0\n\t\n", 5)},
        {"carriage return ends no line", {"a \r\n"}, "a \r\n"},
    };
    for (const piped_case& c : cases) {
        piped_text piped;
        std::string out;
        for (const std::string& piece : c.pieces) { out += piped.take(piece); }
        out += piped.release();
        EXPECT_EQ(out, c.out) << c.what;
    }
}

TEST(PipedText, ReleasedBlanksStartTheLine) {
    // The blanks of a prompt went out: the line is no longer one of blanks only.
    piped_text piped;
    std::string out = piped.take("  ");
    out += piped.release();
    out += piped.take("\n");
    EXPECT_EQ(out, "  \n");
    EXPECT_EQ(piped.release(), "");
}

}  // namespace
}  // namespace kov
