// DOS text into KOV ASCII records, read and written in large blocks.
//
// A block is scanned 64 bytes at a time for line ends, giving a bit mask;
// the work per line is then one record: its length word, one copy of its
// characters, the pad byte. The records come out exactly as a converter
// taking one byte at a time would write them.
#include "exchange/dos_text_to_ascii.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ui/screen.h"
#include "ui/long_step.h"

namespace kov {

namespace {

constexpr std::uint8_t carriage_return = 0x0D;
constexpr std::uint8_t line_feed = 0x0A;
constexpr std::uint8_t ctrl_z = 0x1A;

constexpr bool is_line_end(std::uint8_t c) { return c == carriage_return || c == line_feed || c == ctrl_z; }

// Bit i is set when p[i] ends a line, for the n bytes from p (n <= 64).
std::uint64_t line_end_mask_slow(const std::uint8_t* p, std::size_t n) {
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < n; ++i) { mask |= static_cast<std::uint64_t>(is_line_end(p[i])) << i; }
    return mask;
}

// The same for exactly 64 bytes, sixteen at a time where the processor has
// SSE2.
std::uint64_t line_end_mask(const std::uint8_t* p) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8(static_cast<char>(carriage_return));
    const __m128i lf = _mm_set1_epi8(static_cast<char>(line_feed));
    const __m128i sub = _mm_set1_epi8(static_cast<char>(ctrl_z));
    std::uint64_t mask = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, sub));
        mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hit))) << (16 * k);
    }
    return mask;
#else
    return line_end_mask_slow(p, 64);
#endif
}

// Writes whole records into a buffer whose room the caller has made.
struct record_writer {
    std::uint8_t* out;
    std::size_t at;

    void copy(std::span<const std::uint8_t> bytes) {
        if (bytes.empty()) { return; }
        std::memcpy(out + at, bytes.data(), bytes.size());
        at += bytes.size();
    }
    // A record of the characters head followed by tail.
    void put(text_to_ascii_state& state, std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) {
        const std::size_t length = head.size() + tail.size();
        ascii_put_length(std::span<std::uint8_t, ascii_length_size>(out + at, ascii_length_size),
                         static_cast<std::uint16_t>(length));
        at += ascii_length_size;
        copy(head);
        copy(tail);
        if (ascii_pad_size(length) != 0) { out[at++] = ascii_pad_byte; }
        state.total += ascii_record_size(length);
    }
};

void announce_cut() { show_message("Line too long truncating it.\n"); }

// A line end c after the characters chars of this block.
void end_line(text_to_ascii_state& state, record_writer& writer, std::span<const std::uint8_t> chars,
              std::uint8_t c) {
    if (state.skipping) {
        state.skipping = false;  // the rest of a cut line is dropped
        chars = {};
    } else if (state.after_cr && c == line_feed && chars.empty()) {
        state.after_cr = false;  // the LF of CR LF (or of Ctrl-Z LF)
        return;
    } else if (state.line_length + chars.size() >= ascii_written_line_max) {
        chars = chars.first(ascii_written_line_max - state.line_length);
        announce_cut();
    }
    writer.put(state, std::span(state.line).first(state.line_length), chars);
    state.line_length = 0;
    // Only a CR or Ctrl-Z takes the line feed after it into its line end; a
    // line feed after a line feed ends an empty line.
    state.after_cr = c != line_feed;
}

// Characters at the end of a block: the line goes on in the next one.
void keep_open_line(text_to_ascii_state& state, std::span<const std::uint8_t> chars) {
    if (state.skipping || chars.empty()) { return; }
    state.after_cr = false;
    const std::size_t room = ascii_written_line_max - state.line_length;
    const std::size_t kept = std::min(room, chars.size());
    std::copy_n(chars.begin(), kept, state.line.begin() + static_cast<std::ptrdiff_t>(state.line_length));
    state.line_length += kept;
    if (state.line_length == ascii_written_line_max) {
        announce_cut();
        state.skipping = true;
    }
}

// Bytes a block of n bytes can add at most: an empty line of one byte gives
// two, and a line carried over from the block before adds its record.
constexpr std::size_t block_room(std::size_t n) { return 2 * n + ascii_record_size(ascii_written_line_max); }

}  // namespace

void text_to_ascii_block(text_to_ascii_state& state, std::span<const std::uint8_t> input, ascii_buffer& out) {
    const std::size_t at = out.size();
    out.resize(at + block_room(input.size()));
    record_writer writer{out.data(), at};
    const std::uint8_t* p = input.data();
    const std::size_t n = input.size();
    std::size_t start = 0;  // where the characters of the current line begin
    for (std::size_t base = 0; base < n; base += 64) {
        std::uint64_t mask = base + 64 <= n ? line_end_mask(p + base) : line_end_mask_slow(p + base, n - base);
        while (mask != 0) {
            const std::size_t end = base + static_cast<std::size_t>(__builtin_ctzll(mask));
            mask &= mask - 1;
            end_line(state, writer, input.subspan(start, end - start), p[end]);
            start = end + 1;
        }
    }
    keep_open_line(state, input.subspan(start));
    out.resize(writer.at);
}

void text_to_ascii_finish(text_to_ascii_state& state, ascii_buffer& out) {
    const std::size_t at = out.size();
    out.resize(at + ascii_record_size(ascii_written_line_max) + ascii_length_size + ascii_sector_size);
    record_writer writer{out.data(), at};
    // A last line without a line end (cut or not) is kept: no text is lost.
    if (state.line_length > 0) { writer.put(state, std::span(state.line).first(state.line_length), {}); }
    state.line_length = 0;
    state.skipping = false;
    out[writer.at++] = static_cast<std::uint8_t>(ascii_end_word >> 8);
    out[writer.at++] = static_cast<std::uint8_t>(ascii_end_word & 0xFF);
    state.total += ascii_length_size;
    const std::size_t fill = ascii_fill_size(state.total);
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(writer.at), fill, ascii_fill_byte);
    out.resize(writer.at + fill);
}

std::int64_t dos_text_to_ascii(dos_handle source, dos_handle destination) {
    if (dos_seek(source, 0, 0) != 0) { return -1; }
    // Large blocks both ways, small enough to stay in the cache between the
    // read, the scan and the write.
    constexpr std::size_t block_size = text_to_ascii_read_size;
    std::vector<std::uint8_t> input(block_size);
    ascii_buffer out;
    out.reserve(block_size + block_room(block_size));
    const auto flush = [&]() {
        if (out.empty()) { return true; }
        const long written = dos_write(destination, out);
        const bool whole = written == static_cast<long>(out.size());
        out.clear();
        return whole;
    };

    text_to_ascii_state state;
    for (;;) {
        if (long_step_stopping()) { return -1; }  // the run is stopping: the conversion is dropped
        const long got = dos_read(source, input);
        if (got < 0) { return conversion_read_failed; }  // not the end of the text
        if (got == 0) { break; }
        text_to_ascii_block(state, std::span(input).first(static_cast<std::size_t>(got)), out);
        if (out.size() >= block_size && !flush()) { return -1; }
    }
    text_to_ascii_finish(state, out);
    if (!flush()) { return -1; }
    return ascii_sector_count(state.total);
}

}  // namespace kov
