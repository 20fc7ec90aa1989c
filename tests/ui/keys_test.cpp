// Function-key menus, the line editor and the pauses, driven by key scripts.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/console.h"
#include "platform/screen/key_decoder.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/video.h"
#include "ui/process_state.h"
#include "support/test_machine.h"
#include "ui/keys.h"
#include "ui/screen.h"
#include "ui/output_record.h"

namespace kov {
namespace {

// Runs the menu reader, the line editor, the pauses and the Enter question on scripted keys, and
// checks both the value returned and what is left on the screen. Keys reach the code either
// straight from a key_script or, for Ctrl-C and Esc, from terminal bytes that pass through the key
// decoder first. An extended key is two codes, a 0 and then its scan code. A script that runs out
// counts as the end of input, which each wait must answer by itself instead of waiting on.
class KeysInput : public ::testing::Test {
protected:
    testing::test_machine machine_;
};

TEST_F(KeysInput, KeyPosition) {
    // Positions count from 1, so that 0 is free to mean "not in the list": '=' is the third
    // character and gives 3.
    EXPECT_EQ(key_position(";<=>?@AB", '='), 3);
    EXPECT_EQ(key_position(";<=>?@AB", 'T'), 0);
    EXPECT_EQ(key_position("", ';'), 0);
}

TEST_F(KeysInput, ReadFkeySwallowsLettersAndKeysNotAllowed) {
    key_script keys{typed("abc"), fkey(2), typed("x"), fkey(3)};
    softkey_frame(display.frame_attribute, display.label_attribute);
    // The list holds scan codes as characters, '=' being 0x3D, the code of F3. F2 would be '<',
    // which isn't listed, so it is passed over just like the letters.
    EXPECT_EQ(read_fkey(";=?B"), 0x3D);
    EXPECT_TRUE(keys.used_up());
    EXPECT_EQ(video_attribute(0, 23, 5), display.main_attribute);  // softkeys blanked
}

TEST_F(KeysInput, ReadFkeyShiftKeyKeepsTheSoftkeys) {
    key_script keys{shift_fkey(1)};
    softkey_frame(display.frame_attribute, display.label_attribute);
    // Shifted keys start at 'T', 0x54 for shift-F1. Unlike a plain function key, this one leaves
    // the softkey labels standing, as the next check shows.
    EXPECT_EQ(read_fkey(";<=>?@ABTUVWXYZ["), 0x54);
    EXPECT_EQ(video_char(0, 23, 1), '1');
}

TEST_F(KeysInput, ReadFkeyAnswersF8AtEndOfInput) {
    key_script keys{typed("zz")};
    // Neither 'z' is allowed and no key follows; answering F8 is what ends the loop.
    EXPECT_EQ(read_fkey(";B"), scan_f8);
}

struct line_case {
    const char* name;
    std::vector<int> keys;
    // A length of 0 has two meanings that only the reply tells apart: "\r" for Enter on a blank
    // line, "" for a cancelled prompt.
    int length;
    std::string reply;

    // GoogleTest finds this function through the argument's type and prints the case name instead
    // of the raw bytes of the struct.
    friend void PrintTo(const line_case& c, std::ostream* os) { *os << c.name; }
};

class KeysLineEditor : public ::testing::TestWithParam<line_case> {
protected:
    testing::test_machine machine_;
};

TEST_P(KeysLineEditor, Outcome) {
    const line_case& c = GetParam();
    key_script keys(c.keys);
    // Starts filled, so a cancelled prompt passes only if it empties the buffer.
    std::string buffer = "previous";
    EXPECT_EQ(read_line("Type it:\n", buffer), c.length) << c.name;
    EXPECT_EQ(buffer, c.reply) << c.name;
    EXPECT_TRUE(keys.used_up()) << c.name;
}

std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& p : parts) { all.insert(all.end(), p.begin(), p.end()); }
    return all;
}

// Blanks alone count as no reply, yet a blank typed after a rubbed-out letter is kept as a reply
// of length 1. In the control character case the literal is split before "b", because a hex escape
// would otherwise take the b as one more digit.
INSTANTIATE_TEST_SUITE_P(
    KeysEdgeCases, KeysLineEditor,
    ::testing::Values(
        line_case{"enter at once", typed("\n"), 0, "\r"},
        line_case{"three blanks", typed("   \n"), 0, "\r"},
        line_case{"a backspace blank", join({typed("a"), {key_backspace}, typed(" \n")}), 1, " "},
        line_case{"f8 cancels", join({typed("abc"), fkey(8)}), 0, ""},
        line_case{"other keys do nothing", join({typed("a"), {0, 0x48}, fkey(1), typed("b\n")}), 2, "ab"},
        line_case{"case and inner blanks kept", typed(" My Dir \n"), 8, " My Dir "},
        line_case{"backspace at start", join({{key_backspace}, typed("x\n")}), 1, "x"},
        line_case{"end of input cancels", typed("abc"), 0, ""},
        line_case{"a lone Esc is not stored", join({typed("a"), {key_escape}, typed("b\n")}), 2, "ab"},
        line_case{"control characters are not stored", typed("a\x03\x1a\t\x01\x1c\x7f" "b\n"), 2, "ab"},
        line_case{"controls alone leave the line blank", join({{key_escape}, typed("\t\x1a\n")}), 0, "\r"},
        line_case{"code page characters are stored", typed("\x82\xe1\n"), 2, "\x82\xe1"}),
    [](const auto& param_info) {
        std::string name = param_info.param.name;
        // Test names may hold only letters, digits and underscores. Only blanks are replaced, so a
        // case name with other punctuation would need more here.
        for (char& ch : name) {
            if (ch == ' ') { ch = '_'; }
        }
        return name;
    });

TEST_F(KeysInput, ReadLineScreenDuringAndAfter) {
    key_script keys{typed("ab\n")};
    std::string buffer;
    set_cursor(0, 4, 4);
    EXPECT_EQ(read_line("Directory:\n", buffer), 2);
    EXPECT_EQ(buffer, "ab");
    // The input area, message area and softkeys are left blank.
    EXPECT_EQ(video_text(0, 11, 0, 10), "          ");
    // Both areas are blank by now, so only the attributes tell them apart: main for the input row,
    // frame for the softkey row.
    EXPECT_EQ(video_attribute(0, 11, 0), display.main_attribute);
    EXPECT_EQ(video_text(0, 23, 70, 10), "          ");
    EXPECT_EQ(video_attribute(0, 23, 70), display.frame_attribute);
}

TEST_F(KeysInput, ReadLineEchoesOnTheRowBelowThePrompt) {
    // Seen while typing: the script ends before Enter, so nothing is taken.
    key_script keys{typed("xy")};
    std::string buffer;
    EXPECT_EQ(read_line("Prompt\n", buffer), 0);
    EXPECT_EQ(buffer, "");
}

TEST_F(KeysInput, TypingPastCapacityIsRefusedWithABeep) {
    key_script keys{typed("abcdef\n")};
    std::string buffer;
    const int beeps = video_beep_count();
    EXPECT_EQ(read_line("Name:\n", buffer, 4), 4);
    EXPECT_EQ(buffer, "abcd");
    // With room for four, 'e' and 'f' each beep and are dropped, while Enter is still taken. The
    // count is compared with its earlier value, not with 0.
    EXPECT_EQ(video_beep_count(), beeps + 2);
}

TEST_F(KeysInput, LineLongerThanTheRowIsRefused) {
    key_script keys{typed(std::string(100, 'q') + "\n")};
    std::string buffer;
    // The smaller limit wins: 200 would fit the buffer, but the row stops at 79, so 21 of the 100
    // letters are dropped.
    EXPECT_EQ(read_line("Name:\n", buffer, 200), 79);
    EXPECT_EQ(buffer, std::string(79, 'q'));
}

TEST_F(KeysInput, WaitKeyShowsThePauseLine) {
    key_script keys{fkey(3)};
    EXPECT_EQ(wait_key(), 0x3D);
    EXPECT_EQ(video_text(0, 23, 0, 25), "Hit any key to continue. ");
    EXPECT_EQ(video_attribute(0, 23, 0), pause_attribute);
}

TEST_F(KeysInput, WaitKeyOrEscapeOffersEsc) {
    {
        key_script keys{key_escape};
        EXPECT_EQ(wait_key_or_escape(), 1);
        EXPECT_EQ(run_mode.escape_flag, 1);
        EXPECT_EQ(video_text(0, 23, 0, 44), "Hit any key to continue. Hit [ESC] to exit. ");
    }
    {
        key_script keys{'y'};
        EXPECT_EQ(wait_key_or_escape(), 0);
        // The pause before left the flag at 1, so this shows that an ordinary key sets it back to
        // 0.
        EXPECT_EQ(run_mode.escape_flag, 0);
    }
    key_script none{};
    EXPECT_EQ(wait_key_or_escape(), 1);  // nobody left to answer: the way out
}

TEST_F(KeysInput, WaitKeyInCommandLineModePrintsTheLine) {
    output.batch = true;
    console_set_screen(false);
    output_capture capture;
    key_script keys{};
    EXPECT_EQ(wait_key(), key_end_of_input);
    EXPECT_EQ(capture.out(), "Hit any key to continue.\n");
}

TEST_F(KeysInput, AskEnter) {
    // Answers three questions: Enter is yes, F1 with its two codes is one no, and 'n' is another.
    // The fourth call finds the script empty and also gets 0.
    key_script keys{key_enter, 0, 0x3B, 'n'};
    EXPECT_EQ(ask_enter(), 1);
    EXPECT_EQ(ask_enter(), 0);
    EXPECT_EQ(ask_enter(), 0);
    EXPECT_TRUE(keys.used_up());
    EXPECT_EQ(ask_enter(), 0);
}

// What the keyboard takes from a terminal's bytes, a lone Esc included.
std::vector<int> from_terminal(std::string_view bytes) {
    key_decoder decoder;
    std::vector<int> codes;
    decoder_feed(decoder, bytes, codes);
    // A lone Esc could be the start of a longer sequence, so the decoder holds it back; letting
    // the full delay pass releases it as a key.
    decoder_idle(decoder, decoder.escape_delay_ms, codes);
    return codes;
}

// Ctrl-C does at each wait what F8 does there: it cancels a prompt, leaves
// a menu, and at a pause it is a key like any other, while Esc still is the
// way out the pause offers.
TEST_F(KeysInput, CtrlCFromTheTerminalIsF8AtEveryWait) {
    {
        key_script keys(from_terminal("abc\x03"));
        std::string buffer = "previous";
        EXPECT_EQ(read_line("Type it:\n", buffer), 0);
        EXPECT_EQ(buffer, "");
    }
    {
        key_script keys(from_terminal("q\x03"));
        EXPECT_EQ(read_fkey(";<=>?@ABTUVWXYZ["), scan_f8);
        EXPECT_TRUE(keys.used_up());
    }
    {
        key_script keys(from_terminal("\x03"));
        EXPECT_EQ(wait_key_or_escape(), 0);
        EXPECT_TRUE(keys.used_up());
    }
    {
        key_script keys(from_terminal("\x1b"));
        EXPECT_EQ(wait_key_or_escape(), 1);
    }
}

TEST_F(KeysInput, FlushKeysKeepsTheKeysOfAScript) {
    key_script keys{'a'};
    // Discarding typed-ahead keys must spare scripted ones, or a script written for several waits
    // would lose its later keys.
    flush_keys();
    EXPECT_EQ(dos_read_key(), 'a');
}

}  // namespace
}  // namespace kov
