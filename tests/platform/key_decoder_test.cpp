// Terminal bytes and time in, PC key codes out.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/keyboard.h"

namespace kov {
namespace {

// Feeds terminal bytes and spans of time to a key_decoder and compares the codes it appends to a
// vector. The table suite passes each sequence whole through decode, which starts from a fresh
// decoder; the timed tests keep one decoder over several calls, since the unfinished bytes and the
// time already waited live in it. Time is handed to decoder_idle as a number of milliseconds, so
// no test sleeps. The last test checks by itself how a screen row and column become a function key
// number.
std::vector<int> decode(const std::string& bytes) {
    key_decoder decoder;
    std::vector<int> codes;
    decoder_feed(decoder, bytes, codes);
    return codes;
}

// An extended key takes two places in the vector, 0 and then the scan code, so one key press can
// add two elements.
std::vector<int> ext(int scan) { return {0, scan}; }

struct sequence_case {
    const char* name;
    std::string bytes;
    std::vector<int> codes;

    // GoogleTest finds this friend through the argument's type and prints the name in a failure,
    // not the raw bytes of the object.
    friend void PrintTo(const sequence_case& c, std::ostream* os) { *os << c.name; }
};

class KeysDecoderSequences : public ::testing::TestWithParam<sequence_case> {};

TEST_P(KeysDecoderSequences, GiveTheirCodes) {
    EXPECT_EQ(decode(GetParam().bytes), GetParam().codes) << GetParam().name;
}

// In "Esc Esc 2" the first Esc comes out alone and the second joins the digit to make F2. The
// literals are split as "\x1b" "1" because a hex escape swallows every hex digit after it. An X10
// report sends each coordinate, counted from 1, plus 32: 33 + 72 and 33 + 24 are column 73 and row
// 25.
INSTANTIATE_TEST_SUITE_P(
    KeysDecoder, KeysDecoderSequences,
    ::testing::Values(
        sequence_case{"letters", "aZ", {'a', 'Z'}},
        sequence_case{"return", "\r", {key_enter}},
        sequence_case{"line feed", "\n", {key_enter}},
        sequence_case{"delete key as backspace", "\x7f", {key_backspace}},
        sequence_case{"xterm F1", "\x1bOP", ext(scan_f1)},
        sequence_case{"xterm F4", "\x1bOS", ext(scan_f1 + 3)},
        sequence_case{"vt F1", "\x1b[11~", ext(scan_f1)},
        sequence_case{"F5", "\x1b[15~", ext(scan_f1 + 4)},
        sequence_case{"F8", "\x1b[19~", ext(scan_f8)},
        sequence_case{"linux F2", "\x1b[[B", ext(scan_f1 + 1)},
        sequence_case{"xterm Shift+F1", "\x1b[1;2P", ext(scan_shift_f1)},
        sequence_case{"xterm Shift+F8", "\x1b[19;2~", ext(scan_shift_f8)},
        sequence_case{"old xterm Shift+F3", "\x1bO2R", ext(scan_shift_f1 + 2)},
        sequence_case{"F13 is Shift+F1", "\x1b[25~", ext(scan_shift_f1)},
        sequence_case{"F20 is Shift+F8", "\x1b[34~", ext(scan_shift_f8)},
        sequence_case{"Esc 1 is F1", "\x1b" "1", ext(scan_f1)},
        sequence_case{"Esc 8 is F8", "\x1b" "8", ext(scan_f8)},
        sequence_case{"Esc ! is Shift+F1", "\x1b!", ext(scan_shift_f1)},
        sequence_case{"Esc * is Shift+F8", "\x1b*", ext(scan_shift_f8)},
        sequence_case{"Esc 9 is Esc and 9", "\x1b" "9", {key_escape, '9'}},
        sequence_case{"Esc Esc 2", "\x1b\x1b" "2", {key_escape, 0, scan_f1 + 1}},
        sequence_case{"cursor up", "\x1b[A", ext(scan_up)},
        sequence_case{"delete", "\x1b[3~", ext(scan_delete)},
        sequence_case{"unknown sequence dropped", "\x1b[99zq", {'q'}},
        sequence_case{"UTF-8 character", "\xc3\xa9", {key_unicode_base + 0xE9}},
        sequence_case{"click on label 5", "\x1b[<0;44;24M", ext(scan_f1 + 4)},
        sequence_case{"release ignored", "\x1b[<0;44;24m", {}},
        sequence_case{"click off the bar", "\x1b[<0;44;10M", {}},
        sequence_case{"right button ignored", "\x1b[<2;44;24M", {}},
        sequence_case{"X10 click on label 8", std::string("\x1b[M") + char(32) + char(33 + 72) + char(33 + 24),
                      ext(scan_f8)}),
    [](const auto& param_info) {
        // Test names may hold only letters, digits and underscores, so "F13 is Shift+F1" becomes
        // F13_is_Shift_F1. Two cases whose names differ only in punctuation would collide.
        std::string name = param_info.param.name;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) { c = '_'; }
        }
        return name;
    });

// The three reads together are the Shift+F8 sequence. Until the final byte comes there is a
// positive time to wait and no code; afterwards -1 says that nothing is pending.
TEST(KeysDecoder, SequenceSplitOverReadsIsWhole) {
    key_decoder decoder;
    std::vector<int> codes;
    decoder_feed(decoder, "\x1b[1", codes);
    decoder_feed(decoder, "9;2", codes);
    EXPECT_TRUE(codes.empty());
    EXPECT_GT(decoder_wait_ms(decoder), 0);
    decoder_feed(decoder, "~", codes);
    EXPECT_EQ(codes, ext(scan_shift_f8));
    EXPECT_EQ(decoder_wait_ms(decoder), -1);
}

// The delay is set here so that the sums do not rest on the default: 299 of 300 ms leave 1 ms to
// wait, and that last one releases the Esc.
TEST(KeysDecoder, LoneEscIsEscOnlyAfterTheDelay) {
    key_decoder decoder;
    decoder.escape_delay_ms = 300;
    std::vector<int> codes;
    decoder_feed(decoder, "\x1b", codes);
    decoder_idle(decoder, 299, codes);
    EXPECT_TRUE(codes.empty());
    EXPECT_EQ(decoder_wait_ms(decoder), 1);
    decoder_idle(decoder, 1, codes);
    EXPECT_EQ(codes, std::vector<int>{key_escape});
    EXPECT_EQ(decoder_wait_ms(decoder), -1);
}

TEST(KeysDecoder, DigitWithinTheDelayMakesAFunctionKey) {
    key_decoder decoder;
    std::vector<int> codes;
    decoder_feed(decoder, "\x1b", codes);
    decoder_idle(decoder, decoder.escape_delay_ms - 10, codes);
    decoder_feed(decoder, "8", codes);
    EXPECT_EQ(codes, ext(scan_f8));
}

// Unlike a lone Esc, a sequence that has begun gives no code when its time runs out, not even
// key_escape. The x that follows shows that the decoder is back at its start and does not take it
// as part of the old sequence.
TEST(KeysDecoder, UnfinishedSequenceIsDroppedAfterTheDelay) {
    key_decoder decoder;
    std::vector<int> codes;
    decoder_feed(decoder, "\x1b[1;", codes);
    decoder_idle(decoder, decoder.escape_delay_ms, codes);
    EXPECT_TRUE(codes.empty());
    decoder_feed(decoder, "x", codes);
    EXPECT_EQ(codes, std::vector<int>{'x'});
}

// The arguments are row and column. Both rows 23 and 24 count; label 1 covers columns 1 to 9,
// label 2 starts at 10, and label 8 ends at 78. Zero means no key.
TEST(KeysDecoder, SoftkeyFieldsCoverLabelAndDigit) {
    EXPECT_EQ(softkey_at(23, 1), 1);   // the digit
    EXPECT_EQ(softkey_at(24, 9), 1);   // last label cell
    EXPECT_EQ(softkey_at(23, 10), 2);
    EXPECT_EQ(softkey_at(24, 78), 8);
    EXPECT_EQ(softkey_at(24, 79), 0);
    EXPECT_EQ(softkey_at(23, 0), 0);   // gap
    EXPECT_EQ(softkey_at(23, 19), 0);  // gap between the pairs
    EXPECT_EQ(softkey_at(22, 5), 0);
}

}  // namespace
}  // namespace kov
