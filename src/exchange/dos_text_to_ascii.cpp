// DOS text into KOV ASCII records, read and written in large blocks.
#include "exchange/dos_text_to_ascii.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ui/screen.h"

namespace kov {

namespace {

constexpr std::uint8_t carriage_return = 0x0D;
constexpr std::uint8_t line_feed = 0x0A;
constexpr std::uint8_t ctrl_z = 0x1A;

constexpr bool is_line_end(std::uint8_t c) { return c == carriage_return || c == line_feed || c == ctrl_z; }

#if !defined(__SSE2__)
// Non-zero when one of the eight bytes of word equals b (exact for the
// lowest such byte; used only to tell whether a byte loop is needed).
constexpr std::uint64_t has_byte(std::uint64_t word, std::uint8_t b) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    const std::uint64_t x = word ^ (ones * b);
    return (x - ones) & ~x & highs;
}
#endif

// Position of the first line-end byte at or after from, or input.size().
// Text lines are long compared with a vector register: sixteen bytes at a
// time where the processor has SSE2, else eight bytes in a machine word.
std::size_t find_line_end(std::span<const std::uint8_t> input, std::size_t from) {
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8(static_cast<char>(carriage_return));
    const __m128i lf = _mm_set1_epi8(static_cast<char>(line_feed));
    const __m128i sub = _mm_set1_epi8(static_cast<char>(ctrl_z));
    while (i + 16 <= input.size()) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input.data() + i));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                         _mm_cmpeq_epi8(v, sub));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) { return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask))); }
        i += 16;
    }
#else
    while (i + 8 <= input.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, input.data() + i, 8);
        if ((has_byte(word, carriage_return) | has_byte(word, line_feed) | has_byte(word, ctrl_z)) != 0) { break; }
        i += 8;
    }
#endif
    while (i < input.size() && !is_line_end(input[i])) { ++i; }
    return i;
}

void put_record(text_to_ascii_state& state, std::span<const std::uint8_t> line, std::vector<std::uint8_t>& out) {
    ascii_append_record(out, line);
    state.total += ascii_record_size(line.size());
}

}  // namespace

void text_to_ascii_block(text_to_ascii_state& state, std::span<const std::uint8_t> input,
                         std::vector<std::uint8_t>& out) {
    std::size_t i = 0;
    while (i < input.size()) {
        if (state.skipping) {
            i = find_line_end(input, i);
            if (i == input.size()) { break; }
            state.skipping = false;  // the line end is taken below
        }
        const std::size_t end = find_line_end(input, i);
        const auto characters = input.subspan(i, end - i);
        if (!characters.empty()) { state.after_line_end = false; }

        const std::size_t room = ascii_written_line_max - state.line_length;
        if (!characters.empty() && characters.size() >= room) {
            // The line reaches the longest this system writes: keep what
            // fits, drop the rest up to the line end.
            std::copy_n(characters.begin(), room, state.line.begin() + static_cast<std::ptrdiff_t>(state.line_length));
            state.line_length = ascii_written_line_max;
            show_message("Line too long truncating it.\n");
            state.skipping = true;
            i += room;
            continue;
        }
        if (end == input.size()) {
            // The line goes on in the next block.
            std::copy(characters.begin(), characters.end(),
                      state.line.begin() + static_cast<std::ptrdiff_t>(state.line_length));
            state.line_length += characters.size();
            break;
        }

        i = end + 1;
        if (input[end] == line_feed && state.after_line_end) {
            state.after_line_end = false;  // the LF of CR LF, or a second LF
            continue;
        }
        if (state.line_length == 0) {
            put_record(state, characters, out);
        } else {
            std::copy(characters.begin(), characters.end(),
                      state.line.begin() + static_cast<std::ptrdiff_t>(state.line_length));
            put_record(state, std::span(state.line).first(state.line_length + characters.size()), out);
            state.line_length = 0;
        }
        state.after_line_end = true;
    }
}

void text_to_ascii_finish(text_to_ascii_state& state, std::vector<std::uint8_t>& out) {
    // A last line without a line end (cut or not) is kept: no text is lost.
    if (state.line_length > 0) {
        put_record(state, std::span(state.line).first(state.line_length), out);
        state.line_length = 0;
    }
    state.skipping = false;
    ascii_append_end(out);
    state.total += ascii_length_size;
    ascii_append_fill(out, state.total);
}

std::int64_t dos_text_to_ascii(dos_handle source, dos_handle destination) {
    if (dos_seek(source, 0, 0) != 0) { return -1; }
    // Large blocks both ways; the records come out exactly as a
    // record-at-a-time writer would put them.
    constexpr std::size_t block_size = 128 * 1024;  // stays in the cache between read and scan
    std::vector<std::uint8_t> input(block_size);
    std::vector<std::uint8_t> out;
    out.reserve(2 * block_size + ascii_read_line_max);  // CR only: two bytes out per byte in
    const auto flush = [&]() {
        if (out.empty()) { return true; }
        const long written = dos_write(destination, out);
        const bool whole = written == static_cast<long>(out.size());
        out.clear();
        return whole;
    };

    text_to_ascii_state state;
    for (;;) {
        const long got = dos_read(source, input);
        if (got <= 0) { break; }
        text_to_ascii_block(state, std::span(input).first(static_cast<std::size_t>(got)), out);
        if (out.size() >= block_size && !flush()) { return -1; }
    }
    text_to_ascii_finish(state, out);
    if (!flush()) { return -1; }
    return ascii_sector_count(state.total);
}

}  // namespace kov
