// Terminal bytes and time in, PC key codes out.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "platform/screen/key_decoder.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/terminal.h"

namespace kov {
namespace {

// Feeds raw terminal bytes to a key_decoder and compares the PC key codes it appends. A plain key
// gives one code, an extended key gives 0 followed by its scan code. The decoder keeps an
// unfinished sequence between calls, so some tests split the bytes over several decoder_feed calls
// or let time pass with decoder_idle. Others install a key table, built from a terminfo entry or
// from a hand-made list of function keys, which decides what the sequences of F11 and up mean. The
// last test checks the mapping from screen cells to softkeys that mouse clicks rely on.
std::vector<int> decode(const std::string& bytes) {
    key_decoder decoder;
    std::vector<int> codes;
    decoder_feed(decoder, bytes, codes);
    return codes;
}

// An extended key is two codes, so a list that mixes keys has to be read from the front: {0, 0x42}
// is F8, while a lone 0x42 is the letter B.
std::vector<int> ext(int scan) { return {0, scan}; }

struct sequence_case {
    const char* name;
    std::string bytes;
    std::vector<int> codes;

    // GoogleTest finds this friend by argument-dependent lookup and prints the case's name instead
    // of a dump of the struct's bytes.
    friend void PrintTo(const sequence_case& c, std::ostream* os) { *os << c.name; }
};

// The suite has no state of its own; decode builds a new decoder for each case, so no pending Esc
// can leak from one case into the next.
class KeysDecoderSequences : public ::testing::TestWithParam<sequence_case> {};

TEST_P(KeysDecoderSequences, GiveTheirCodes) {
    EXPECT_EQ(decode(GetParam().bytes), GetParam().codes) << GetParam().name;
}

// Mouse reports count from 1, so the click 44;24 is column 43, row 23, inside label 5. The X10
// form adds 32 to the button and 33 to a zero-based position: char(33 + 72) is column 72, in label
// 8. The NUL cases use ';' and 'B' because these are 0x3B and 0x42, the scan codes of F1 and F8; a
// NUL let through before them would read as a function key. Strings holding a NUL need an explicit
// length, or they would end at it.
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
        sequence_case{"Ctrl-C is F8", "\x03", ext(scan_f8)},
        sequence_case{"Ctrl-C between letters", "a\x03" "b", {'a', 0, scan_f8, 'b'}},
        sequence_case{"Ctrl-C after a lone Esc", "\x1b\x03", {key_escape, 0, scan_f8}},
        sequence_case{"Ctrl-C inside a sequence", "\x1b[1\x03", ext(scan_f8)},
        sequence_case{"other controls stay bytes", "\x01\x09\x1a\x1c", {0x01, 0x09, 0x1A, 0x1C}},
        // Ctrl-Space sends NUL: no prefix of an extended key, whatever follows.
        sequence_case{"NUL alone is dropped", std::string(1, '\0'), {}},
        sequence_case{"NUL then B is B", std::string("\0B", 2), {'B'}},
        sequence_case{"NUL then ; is ;", std::string("\0;", 2), {';'}},
        sequence_case{"NULs around a letter", std::string("\0\0a\0", 4), {'a'}},
        sequence_case{"Esc 8 after NUL is F8", std::string("\0\x1b" "8", 3), ext(scan_f8)},
        sequence_case{"Esc then NUL is Esc", std::string("\x1b\0", 2), {key_escape}},
        sequence_case{"F1 after NUL", std::string("\0\x1bOP", 4), ext(scan_f1)},
        sequence_case{"X10 click on label 8", std::string("\x1b[M") + char(32) + char(33 + 72) + char(33 + 24),
                      ext(scan_f8)}),
    [](const auto& param_info) {
        // Test names may hold only letters, digits and underscores, so everything else becomes
        // '_': "Esc 1 is F1" turns into Esc_1_is_F1. Two case names that differ only in
        // punctuation would collide and be refused. The cast matters because isalnum is undefined
        // for negative char values.
        std::string name = param_info.param.name;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) { c = '_'; }
        }
        return name;
    });

// While the screen is hidden only F8 (Esc 8 too) gets through; the rest of
// what was typed blind is dropped, Shift+F8 and the other F-keys included.
TEST(KeysDecoder, OnlyF8IsActedOnWhileTheScreenIsHidden) {
    // The bytes go through decode first, so the filter sees codes, not sequences. In the last case
    // F1 followed by B arrives as 0, 0x3B, 0x42; the filter has to step over extended keys as
    // pairs, or the letter's 0x42 could pass for the scan code of F8.
    const struct {
        const char* name;
        std::string bytes;
        std::vector<int> kept;
    } cases[] = {
        {"F8", "\x1b[19~", ext(scan_f8)},
        {"Esc 8", "\x1b" "8", ext(scan_f8)},
        {"keys around F8", "q\x1b[12~\x1b[19~\r", ext(scan_f8)},
        {"Shift+F8 and Esc *", "\x1b[19;2~\x1b*", {}},
        {"letters, Enter, Esc 2", "ab\r\x1b" "2", {}},
        {"F8 twice", "\x1b" "8\x1bOP\x1b[19~", {0, scan_f8, 0, scan_f8}},
        {"a character after F-keys is never a scan code", "\x1b[11~B", {}},
    };
    for (const auto& c : cases) { EXPECT_EQ(keys_acted_on_while_hidden(decode(c.bytes)), c.kept) << c.name; }
}

TEST(KeysDecoder, ClicksGiveNothingWhileTheyAreOff) {
    key_decoder decoder;
    // Turning clicks off must not turn off their parsing. Both reports point at label 8, and the
    // X10 one carries the raw bytes ' ', 'i' and '9' after its prefix; if they were not swallowed
    // they would show up as typed characters between q and F8.
    decoder.clicks = false;
    std::vector<int> codes;
    decoder_feed(decoder, "\x1b[<0;75;25Mq" + std::string("\x1b[M") + char(32) + char(33 + 72) + char(33 + 24) + "\x1b" "8",
                 codes);
    EXPECT_EQ(codes, (std::vector<int>{'q', 0, scan_f8}));
}

// The terminal's own interrupt character decides (stty intr ^K), not Ctrl-C
// as such; with none (stty intr undef) every byte is a byte.
TEST(KeysDecoder, InterruptIsTheTerminalsCharacter) {
    key_decoder decoder;
    // 0x0B is Ctrl-K. Once it is the interrupt character it gives F8, and Ctrl-C falls back to the
    // plain byte 0x03.
    decoder.interrupt_byte = 0x0B;
    std::vector<int> codes;
    decoder_feed(decoder, "\x0b\x03", codes);
    EXPECT_EQ(codes, (std::vector<int>{0, scan_f8, 0x03}));
    // No byte equals -1, so nothing is an interrupt any more and both bytes come out as they are.
    decoder.interrupt_byte = -1;
    codes.clear();
    decoder_feed(decoder, "\x0b\x03", codes);
    EXPECT_EQ(codes, (std::vector<int>{0x0B, 0x03}));
}

TEST(KeysDecoder, SequenceSplitOverReadsIsWhole) {
    key_decoder decoder;
    std::vector<int> codes;
    // Neither of the first two pieces ends the sequence, so no code may come out yet, and
    // decoder_wait_ms gives the time left before the decoder gives up on it. The final "~"
    // completes ESC [19;2~, which is Shift+F8, and the wait falls back to -1: nothing is pending.
    decoder_feed(decoder, "\x1b[1", codes);
    decoder_feed(decoder, "9;2", codes);
    EXPECT_TRUE(codes.empty());
    EXPECT_GT(decoder_wait_ms(decoder), 0);
    decoder_feed(decoder, "~", codes);
    EXPECT_EQ(codes, ext(scan_shift_f8));
    EXPECT_EQ(decoder_wait_ms(decoder), -1);
}

TEST(KeysDecoder, LoneEscIsEscOnlyAfterTheDelay) {
    key_decoder decoder;
    // Idle time adds up over calls: after 299 of 300 ms one millisecond is left and Esc is still
    // held back, because a digit could yet turn it into a function key. The last millisecond
    // releases it as a plain Esc.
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
    // With 10 ms still to go the Esc is pending, so the 8 joins it and the pair gives F8 instead
    // of Esc and '8'.
    decoder_idle(decoder, decoder.escape_delay_ms - 10, codes);
    decoder_feed(decoder, "8", codes);
    EXPECT_EQ(codes, ext(scan_f8));
}

TEST(KeysDecoder, UnfinishedSequenceIsDroppedAfterTheDelay) {
    key_decoder decoder;
    std::vector<int> codes;
    decoder_feed(decoder, "\x1b[1;", codes);
    // Unlike a lone Esc, a sequence that has got past its "[" leaves no code behind when the time
    // is up. The x that follows shows that the decoder is back at its start and does not take the
    // letter as the sequence's end.
    decoder_idle(decoder, decoder.escape_delay_ms, codes);
    EXPECT_TRUE(codes.empty());
    decoder_feed(decoder, "x", codes);
    EXPECT_EQ(codes, std::vector<int>{'x'});
}

// ---- the terminal's own table ----------------------------------------------

std::vector<int> decode_with(const key_table& table, const std::string& bytes) {
    // Like decode, but the table is installed before the first byte is fed, so that it takes part
    // in matching the whole input.
    key_decoder decoder;
    decoder.table = table;
    std::vector<int> codes;
    decoder_feed(decoder, bytes, codes);
    return codes;
}

// What a terminal sends for Shift+F1..F8 when the keys are pressed, and for F1.
const std::vector<std::string> xterm_shifted = {"\x1b[1;2P", "\x1b[1;2Q", "\x1b[1;2R", "\x1b[1;2S",
                                                "\x1b[15;2~", "\x1b[17;2~", "\x1b[18;2~", "\x1b[19;2~"};
// These are the sequences of F11 to F18 in the VT220 numbering, which skips 27 and 30. ESC [25~ is
// third here and so means Shift+F3, while the decoder without a table takes it as F13, that is
// Shift+F1. Only the terminal's table can tell the two apart.
const std::vector<std::string> vt220_shifted = {"\x1b[23~", "\x1b[24~", "\x1b[25~", "\x1b[26~",
                                                "\x1b[28~", "\x1b[29~", "\x1b[31~", "\x1b[32~"};

// One terminal type with the bytes its keys send. The order of shifted matters: the entry at index
// i is expected to give Shift+F(i + 1).
struct terminal_case {
    const char* term;
    std::vector<std::string> shifted;  // Shift+F1..F8 as the terminal sends them
    std::string f1;
    std::vector<std::string> no_keys;  // keys of the terminal the program has no use for

    friend void PrintTo(const terminal_case& c, std::ostream* os) { *os << c.term; }
};

class KeysTerminalTable : public ::testing::TestWithParam<terminal_case> {};

// Each physical Shift+Fn acts as Shift+Fn on each terminal type, by the
// table built from its terminfo entry; F1 and Esc + shifted digit stay.
TEST_P(KeysTerminalTable, ShiftedFunctionKeysAreShiftFn) {
    const terminal_case& c = GetParam();
    // An empty table means that no terminfo entry was found. The assertion stops the case there,
    // since the lookups below would otherwise run on the built-in meanings alone. The machine
    // running the tests therefore needs the entries of all the listed types.
    const key_table table = terminal_key_table(c.term);
    ASSERT_FALSE(table.empty()) << "no terminfo entry for " << c.term;
    for (std::size_t i = 0; i < c.shifted.size(); ++i) {
        // The scan codes of Shift+F1 to Shift+F8 are consecutive, so index 2 is scan_shift_f1 + 2,
        // Shift+F3.
        EXPECT_EQ(decode_with(table, c.shifted[i]), ext(scan_shift_f1 + static_cast<int>(i)))
            << c.term << " Shift+F" << i + 1;
    }
    EXPECT_EQ(decode_with(table, c.f1), ext(scan_f1)) << c.term;
    EXPECT_EQ(decode_with(table, "\x1b!"), ext(scan_shift_f1)) << c.term;
    EXPECT_EQ(decode_with(table, "\x1b*"), ext(scan_shift_f8)) << c.term;
    EXPECT_EQ(decode_with(table, "\x1b" "3"), ext(scan_f1 + 2)) << c.term;
    for (const std::string& bytes : c.no_keys) {
        // The added x proves that the sequence was consumed as a whole. Without it, an empty
        // result could also mean that the decoder was still waiting for more bytes.
        EXPECT_EQ(decode_with(table, bytes + "x"), std::vector<int>{'x'}) << c.term;
    }
}

// The types fall into two families, by what Shift+F1 sends: the xterm form with ";2" as the
// modifier, or the VT220 numbers from 23 up. Plain F1 differs inside the second family too, so
// each case carries its own.
INSTANTIATE_TEST_SUITE_P(
    KeysDecoder, KeysTerminalTable,
    ::testing::Values(terminal_case{"xterm", xterm_shifted, "\x1bOP", {}},
                      terminal_case{"xterm-256color", xterm_shifted, "\x1bOP", {}},
                      terminal_case{"screen", xterm_shifted, "\x1bOP", {}},
                      terminal_case{"tmux-256color", xterm_shifted, "\x1bOP", {}},
                      // Shift+F9 and Shift+F10 are F19 and F20 there: no keys of the program.
                      terminal_case{"linux", vt220_shifted, "\x1b[[A", {"\x1b[33~", "\x1b[34~"}},
                      terminal_case{"vt220", vt220_shifted, "\x1bOP", {"\x1b[33~", "\x1b[34~"}},
                      terminal_case{"rxvt", vt220_shifted, "\x1b[11~", {"\x1b[33~", "\x1b[34~"}}),
    [](const auto& param_info) {
        // Test names allow no '-', so xterm-256color becomes xterm_256color.
        std::string name = param_info.param.term;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) { c = '_'; }
        }
        return name;
    });

TEST(KeysDecoder, FamilyComesFromTheEntrysF13) {
    // Index n holds the sequence of F(n + 1), so [0] is F1 and [12] is F13. An empty string stands
    // for a key that the entry does not give.
    std::array<std::string, terminal_function_keys> xterm_like{};
    xterm_like[0] = "\x1bOP";
    xterm_like[12] = "\x1b[1;2P";
    std::array<std::string, terminal_function_keys> vt220_like{};
    vt220_like[0] = "\x1bOP";
    vt220_like[12] = "\x1b[25~";  // plain F13; F11..F20 otherwise left out of the entry
    std::array<std::string, terminal_function_keys> without_f13{};
    // F13 as it comes: Shift+F1 on an xterm-like, Shift+F3 in the VT220 family.
    EXPECT_EQ(decode_with(key_table_of(xterm_like), "\x1b[25~"), ext(scan_shift_f1));
    EXPECT_EQ(decode_with(key_table_of(without_f13), "\x1b[25~"), ext(scan_shift_f1));
    EXPECT_EQ(decode_with(key_table_of(vt220_like), "\x1b[25~"), ext(scan_shift_f1 + 2));
    // Missing F11..F18 of the family take its usual sequences.
    EXPECT_EQ(decode_with(key_table_of(vt220_like), "\x1b[23~"), ext(scan_shift_f1));
    // ESC [29~ is the sixth sequence of the VT220 list, F16, hence Shift+F6 or scan_shift_f1 + 5,
    // although the entry above names only F1 and F13.
    EXPECT_EQ(decode_with(key_table_of(vt220_like), "\x1b[29~"), ext(scan_shift_f1 + 5));
    // An entry's key that sends a plain byte is not taken from the typed text.
    std::array<std::string, terminal_function_keys> plain_byte{};
    // Were 0x01 accepted as F1, typing Ctrl-A would act as a function key; the entry is left out
    // and the table stays empty.
    plain_byte[0] = "\x01";
    EXPECT_TRUE(key_table_of(plain_byte).empty());
}

TEST(KeysDecoder, TableSequenceSplitOverReadsIsWhole) {
    std::array<std::string, terminal_function_keys> keys{};
    // F13 as plain ESC [25~ puts the table in the VT220 family, which fills in ESC [23~ as
    // Shift+F1. That filled-in sequence is the one split below, and the letter behind it must
    // survive as a key of its own.
    keys[12] = "\x1b[25~";
    key_decoder decoder;
    decoder.table = key_table_of(keys);
    std::vector<int> codes;
    decoder_feed(decoder, "\x1b[2", codes);
    EXPECT_TRUE(codes.empty());
    decoder_feed(decoder, "3~a", codes);
    EXPECT_EQ(codes, (std::vector<int>{0, scan_shift_f1, 'a'}));
}

// softkey_at takes a zero-based row and column and gives 0 where there is no key. The bar covers
// rows 23 and 24, and a field is nine cells wide: columns 1 to 9 are key 1, columns 10 to 18 are
// key 2, and column 19 is a gap.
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
