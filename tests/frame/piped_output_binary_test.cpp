// The real program's output into a file, as a pipe gets it: progress and
// completion lines without the blanks that pad them for the screen and
// without the lines of blanks that wipe its rows; names and labels as the
// bytes they are stored as, NULs too. And on a terminal: the same names
// shown with the PC's glyphs, not raw control bytes.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "faults/fault_support.h"
#include "support/output_run.h"

namespace kov::faults {
namespace {

// Every line of `text` that ends in a blank or holds nothing but blanks.
std::string padded_lines(const std::string& text) {
    std::string found;
    std::size_t begin = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', begin)) {
        if (end > begin && text[end - 1] == ' ') {
            found += '[';
            found.append(text, begin, end - begin);
            found += "]\n";
        }
        begin = end + 1;
    }
    return found;
}

// The real program in `dir` with standard output a pseudo-terminal (raw: its
// line ends as written) under the C.UTF-8 locale; standard error discarded.
std::string run_on_terminal(const fs::path& dir, const std::vector<std::string>& args) {
    return testing::run_kov_output(dir, args, {"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"}, testing::output_to::terminal);
}

class PipedOutput : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(build_fixture(m)); }
    testing::test_machine m;
};

struct command_case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> lines;  // lines the output holds, in this order
};

TEST_F(PipedOutput, ProgressAndCompletionLinesCarryNoPadding) {
    fs::create_directories(m.path("y2d"));
    fs::create_directories(m.path("d2d"));
    const command_case cases[] = {
        {"INIT",
         {"--drive", "A=new.img", "INIT", "A", "/1"},
         "\n",
         {"Formatting track 0 side 0\nVerifying track 0\nFormatting track 0 side 1\n",
          "Formatting track 39 side 1\nVerifying track 39\nCreating a YUF directory.\nFormatting is completed.\n"}},
        {"Y2D",
         {"--drive", "A=disc.imd", "Y2D", "A:", "y2d"},
         "",
         {"Opening/creating file KOVYUF.DIR\nFile count = 1\nCopying file: \"ALPHABIN  \"\nFile count = 2\n",
          "YUF volume to DOS KOV directory copy is complete.\nNumber of files copied is 3.\n"}},
        {"D2D",
         {"D2D", "kov", "d2d"},
         "",
         {"Opening/creating file KOVYUF.DIR\n", "File count = 1\nCopying file: \"ALPHABIN  \"\n",
          "Number of files copied is 3.\n"}},
        {"D2Y",
         {"--drive", "A=new.img", "D2Y", "kov", "A:"},
         "",
         {"File count = 1\nCopying file: ALPHABIN\n", "Number of files copied is 3.\n"}},
        {"YUFCAT", {"--drive", "A=disc.imd", "YUFCAT", "A:"}, "", {"VOLUME LABEL: KOV_C\nFILE NAME"}},
    };
    for (const command_case& c : cases) {
        SCOPED_TRACE(c.what);
        run_options options;
        options.input = c.input;
        const run_result r = run_kov(m, c.args, options);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(padded_lines(r.out), "") << r.out;
        std::size_t at = 0;
        for (const std::string& line : c.lines) {
            const std::size_t found = r.out.find(line, at);
            EXPECT_NE(found, std::string::npos) << "no\n" << line << "in\n" << r.out;
            if (found != std::string::npos) { at = found + line.size(); }
        }
    }
}

// A flat 3.5-inch double-sided disc whose label is six NULs and whose one
// file's name holds a NUL, control bytes and blanks.
const std::string odd_name("A\0B\x01\x1b     ", 10);

void write_odd_disc(const testing::test_machine& m) {
    testing::image_bytes image = testing::volume_image(
        {.volume_name = std::string(6, '\0'), .dir_start = 2, .dir_length = 16, .size = 2464}, 2464 - 18);
    testing::image_view(image).put_entry(0, testing::image_entry(odd_name, 0x0001, 18, 1));
    write_bytes(m.path("odd.img"), image);
}

TEST_F(PipedOutput, NamesAndLabelsGoIntoAPipeAsStored) {
    write_odd_disc(m);
    const run_result listed = run_kov(m, {"--drive", "A=odd.img", "YUFCAT", "A:"});
    ASSERT_EQ(listed.code, 0) << listed.err;
    EXPECT_TRUE(listed.out.starts_with("VOLUME LABEL: " + std::string(6, '\0') + "\n")) << listed.out;
    EXPECT_NE(listed.out.find("\n\n" + odd_name + "    ASCII "), std::string::npos) << listed.out;
    fs::create_directories(m.path("copy"));
    const run_result copied = run_kov(m, {"--drive", "A=odd.img", "Y2D", "A:", "copy"});
    ASSERT_EQ(copied.code, 0) << copied.err;
    EXPECT_NE(copied.out.find("Copying file: \"" + odd_name + "\"\n"), std::string::npos) << copied.out;
}

TEST_F(PipedOutput, NamesAndLabelsOnATerminalShowTheirGlyphs) {
    write_odd_disc(m);
    // NUL shows as a blank, 01h as a smiling face, 1Bh as a left arrow.
    const std::string shown = "A B\xe2\x98\xba\xe2\x86\x90     ";
    const std::string listed = run_on_terminal(m.root(), {"--drive", "A=odd.img", "YUFCAT", "A:"});
    EXPECT_TRUE(listed.starts_with("VOLUME LABEL:       \n")) << listed;
    EXPECT_NE(listed.find("\n\n" + shown + "    ASCII "), std::string::npos) << listed;
    fs::create_directories(m.path("copy"));
    const std::string copied = run_on_terminal(m.root(), {"--drive", "A=odd.img", "Y2D", "A:", "copy"});
    EXPECT_NE(copied.find("Copying file: \"" + shown + "\"\n"), std::string::npos) << copied;
    for (const std::string& out : {listed, copied}) {
        for (const char ch : out) {
            EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 && ch != '\n') << "control byte " << int{ch};
        }
    }
}

// --map of an image of random bytes: no YUF disc, and said so; every sector
// read, none of them known to hold anything.
TEST_F(PipedOutput, MapOfAnImageOfRandomBytes) {
    std::mt19937 generator(630784);
    testing::image_bytes image(630784);
    for (std::uint8_t& b : image) { b = static_cast<std::uint8_t>(generator()); }
    // As with most such images, the would-be directory lies past the disc.
    const testing::image_reader view(image);
    ASSERT_GT(view.dir_start() + view.dir_length(), 2464u);
    ASSERT_FALSE(image[0] == 0x80 && image[1] == 0x00);
    write_bytes(m.path("random.img"), image);
    const run_result r = run_kov(m, {"--map", "YUFCAT", "random.img", "/Q"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "A read error has occurred.\n"
                     "Sector 0 of the disc in drive A holds no YUF label: it is not a YUF disc.\n");
    EXPECT_TRUE(r.out.starts_with("\nDISC MAP: 2464 sectors, 154 tracks of 16 (3.5-inch double-sided)\n"
                                  "SECTOR  CYL HEAD  0123456789ABCDEF\n"
                                  "     0    0    0  #???????????????\n"))
        << r.out;
    EXPECT_TRUE(r.out.ends_with("Sectors: 1 used, 0 free (largest free run 0), 0 purged, 0 unreadable, 2463 not "
                                "known.\nSector 0 holds no YUF label: it is not a YUF disc.\n"))
        << r.out;
}

}  // namespace
}  // namespace kov::faults
