// The scripted keyboard that tests use in place of the terminal.
#include <gtest/gtest.h>

#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "platform/screen/keyboard.h"

namespace kov {
namespace {

// Covers both sources of dos_read_key: a key_script, which replaces the terminal while it is
// alive, and standard input, here swapped for a pipe. Both give key_end_of_input when they run
// out. For standard input that end is remembered across a change of the descriptor until
// keyboard_reset is called.
TEST(KeysScript, GivesItsCodesThenEndOfInput) {
    key_script keys{fkey(5), typed("a\n"), shift_fkey(8)};
    EXPECT_TRUE(dos_key_available());
    const std::vector<int> expected = {0, 0x3F, 'a', 0x0D, 0, 0x5B};
    for (const int code : expected) { EXPECT_EQ(dos_read_key(), code); }
    EXPECT_TRUE(keys.used_up());
    EXPECT_FALSE(dos_key_available());
    EXPECT_EQ(dos_read_key(), key_end_of_input);
    EXPECT_EQ(dos_read_key(), key_end_of_input);
}

TEST(KeysScript, NestedScriptHidesTheOuterUntilItEnds) {
    key_script outer{'x'};
    {
        key_script inner{'y'};
        inner.add_text("z\n");
        // An extended key goes in as its two codes and is read back by two calls.
        inner.add({0, 0x42});
        EXPECT_EQ(dos_read_key(), 'y');
        EXPECT_EQ(dos_read_key(), 'z');
        EXPECT_EQ(dos_read_key(), key_enter);
        EXPECT_EQ(dos_read_key(), 0);
        EXPECT_EQ(dos_read_key(), 0x42);
        EXPECT_EQ(dos_read_key(), key_end_of_input);
    }
    EXPECT_EQ(dos_read_key(), 'x');
}

// Standard input replaced by a pipe holding `text` (already closed for
// writing) while alive.
class piped_stdin {
public:
    // The text is written before anyone reads, so it must fit into the pipe's buffer or the write
    // would block. Closing the write end is what lets the reader see the end of input after the
    // text.
    explicit piped_stdin(std::string_view text) : saved_(::dup(STDIN_FILENO)) {
        int ends[2] = {-1, -1};
        EXPECT_EQ(::pipe(ends), 0);
        EXPECT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(ends[1]);
        ::dup2(ends[0], STDIN_FILENO);
        ::close(ends[0]);
    }
    ~piped_stdin() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }
    // A copy would restore and close the same saved descriptor twice.
    piped_stdin(const piped_stdin&) = delete;
    piped_stdin& operator=(const piped_stdin&) = delete;

private:
    int saved_;
};

TEST(KeyboardReset, ForgetsTheEndOfAnEarlierInput) {
    keyboard_reset();
    {
        const piped_stdin input("a\r\n");
        // CR and LF together count as one Enter.
        EXPECT_EQ(dos_read_key(), 'a');
        EXPECT_EQ(dos_read_key(), key_enter);
        EXPECT_EQ(dos_read_key(), key_end_of_input);
    }
    const piped_stdin input("b\n");
    // The end of the first input is remembered until the keyboard is reset.
    EXPECT_EQ(dos_read_key(), key_end_of_input);
    keyboard_reset();
    EXPECT_EQ(dos_read_key(), 'b');
    EXPECT_EQ(dos_read_key(), key_enter);
    EXPECT_EQ(dos_read_key(), key_end_of_input);
    // Leaves no remembered end of input for later tests in this process.
    keyboard_reset();
}

}  // namespace
}  // namespace kov
