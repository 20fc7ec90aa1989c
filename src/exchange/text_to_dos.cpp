// KOV ASCII and KOV TEXT to DOS text, and the plain copy.
#include "exchange/text_to_dos.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "exchange/ascii_format.h"
#include "exchange/buffered_io.h"
#include "ui/process_state.h"
#include "ui/screen.h"
#include "ui/long_step.h"

namespace kov {

namespace {

constexpr std::array<std::uint8_t, 2> dos_line_end = {0x0D, 0x0A};
constexpr std::uint8_t text_nothing = 0x00;
constexpr std::uint8_t text_line_end = 0x0D;
constexpr std::uint8_t text_blank_run = 0x10;  // DLE n: n - 32 blanks

int ascii_failed() {
    show_message("An error has occurred while converting KOV ASCII to DOS text.\n");
    return -1;
}

int text_failed() {
    show_message("An error has occurred while converting KOV TEXT to DOS text.\n");
    return -1;
}

int not_ascii() {
    show_message("The KOV ASCII file is not in the record format (its first record runs past its end): it cannot "
                 "be converted to DOS text. It can be exported unchanged (/N).\n");
    return -1;
}

int text_too_short() {
    show_message("The KOV TEXT file is shorter than its 1024-byte header: it cannot be converted to DOS text. It "
                 "can be exported unchanged (/N).\n");
    return -1;
}

// The bytes of a TEXT file that are not copied as they are.
constexpr std::array<bool, 256> text_special = [] {
    std::array<bool, 256> table{};
    table[text_nothing] = true;
    table[text_line_end] = true;
    table[text_blank_run] = true;
    return table;
}();

// Index of the first byte from `from` on that needs handling (or the size).
// Ordinary characters make up nearly all of a text, so many bytes are tested
// for NUL, CR and DLE at once: sixteen with SSE2, else eight in a word.
std::size_t next_special(std::span<const std::uint8_t> bytes, std::size_t from) {
    std::size_t at = from;
#if defined(__SSE2__)
    const __m128i nul = _mm_setzero_si128();
    const __m128i cr = _mm_set1_epi8(static_cast<char>(text_line_end));
    const __m128i dle = _mm_set1_epi8(static_cast<char>(text_blank_run));
    while (at + 16 <= bytes.size()) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
        const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(chunk, nul),
                                          _mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, dle)));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        if (mask != 0) { return at + static_cast<std::size_t>(std::countr_zero(mask)); }
        at += 16;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101u;
        constexpr std::uint64_t highs = 0x8080808080808080u;
        // The lowest marked byte of each mask is a true match.
        const auto zero_bytes = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
        while (at + 8 <= bytes.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data() + at, sizeof word);
            const std::uint64_t found = zero_bytes(word) | zero_bytes(word ^ (ones * text_line_end)) |
                                        zero_bytes(word ^ (ones * text_blank_run));
            if (found != 0) { return at + static_cast<std::size_t>(std::countr_zero(found) / 8); }
            at += 8;
        }
    }
    while (at < bytes.size() && !text_special[bytes[at]]) { ++at; }
    return at;
}

void put_blanks(buffered_writer& out, std::uint8_t n) {
    if (n > 32) { out.put_repeated(' ', static_cast<std::size_t>(n - 32)); }
}

#if defined(__SSE2__)
constexpr std::size_t chunk_size = 64;
// Output room one chunk may need: its bytes copied 64 at a time, a CR for
// each byte, or a run of 223 blanks for every two.
constexpr std::size_t chunk_room = chunk_size + chunk_size / 2 * 223 + 64;

// A bit for each of the 64 bytes at `p` that is NUL, CR or DLE.
std::uint64_t special_bits(const std::uint8_t* p) {
    const __m128i nul = _mm_setzero_si128();
    const __m128i cr = _mm_set1_epi8(static_cast<char>(text_line_end));
    const __m128i dle = _mm_set1_epi8(static_cast<char>(text_blank_run));
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < chunk_size / 16; ++k) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(bytes, nul),
                                          _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, dle)));
        bits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(hits))} << (16 * k);
    }
    return bits;
}

void copy_64(std::uint8_t* to, const std::uint8_t* from) {
    for (std::size_t k = 0; k < 64; k += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k)));
    }
}

// Converts TEXT 64 bytes at a time from `i` on, while two chunks' worth are
// left and the output block has room for one (a run's bytes are copied 64
// at once, so up to 127 bytes past the chunk's start are read, and 64 past
// the output's end written); returns where it stopped. The same bytes as
// the step-by-step loop below, with no branch on the length of a run: a
// text is mostly short lines.
std::size_t convert_chunks(std::span<const std::uint8_t> bytes, std::size_t i, buffered_writer& out) {
    while (i + 2 * chunk_size <= bytes.size()) {
        // Near the end of the output block the step-by-step loop goes on, so
        // that the file is still written in whole blocks.
        if (out.buffer.size() - out.used < chunk_room) { return i; }
        const std::uint8_t* p = bytes.data() + i;
        std::uint8_t* o = out.buffer.data() + out.used;
        std::uint64_t bits = special_bits(p);
        std::size_t pos = 0;  // next byte of the chunk to convert
        while (pos < chunk_size) {
            const std::size_t next = bits != 0 ? static_cast<std::size_t>(std::countr_zero(bits)) : chunk_size;
            copy_64(o, p + pos);
            o += next - pos;
            if (next == chunk_size) {
                pos = chunk_size;
                break;
            }
            bits &= bits - 1;
            pos = next + 1;
            const std::uint8_t c = p[next];
            if (c == text_line_end) {
                o[0] = dos_line_end[0];
                o[1] = dos_line_end[1];
                o += 2;
            } else if (c == text_blank_run) {
                // Its count is the next byte, whatever its value, perhaps the
                // first of the next chunk.
                const std::uint8_t n = p[pos++];
                if (pos - 1 < chunk_size) { bits &= ~(std::uint64_t{1} << (pos - 1)); }
                const std::size_t blanks = n > 32 ? n - 32u : 0u;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_set1_epi8(' '));
                if (blanks > 16) { std::memset(o, ' ', blanks); }
                o += blanks;
            }
            // A NUL stands for nothing.
        }
        out.used = static_cast<std::size_t>(o - out.buffer.data());
        i += pos;
    }
    return i;
}

// Converts the ASCII records that lie wholly in the reader's block, while
// each is a short line (at most 126 characters: its bytes are copied as 128
// at once, read past its end and written past its line end) with the whole
// of it within `remaining`; the step-by-step loop below takes the rest (a
// long line, a cut one, the end word, the ends of the blocks). The same
// bytes, without a branch on a line's length.
void convert_short_records(buffered_reader& in, buffered_writer& out, std::int64_t& remaining) {
    constexpr std::size_t copied = 2 * chunk_size;
    for (;;) {
        if (in.filled - in.position < ascii_length_size + copied || out.buffer.size() - out.used < copied + 2) {
            return;
        }
        const std::uint8_t* p = in.buffer.data() + in.position;
        const int length = ascii_read_length(std::span<const std::uint8_t, ascii_length_size>(p, ascii_length_size));
        if (length < 0 || length > static_cast<int>(copied) - 2) { return; }
        const std::int64_t record = static_cast<std::int64_t>(ascii_record_size(static_cast<std::size_t>(length)));
        if (remaining <= static_cast<std::int64_t>(ascii_length_size) || remaining < record) { return; }
        std::uint8_t* o = out.buffer.data() + out.used;
        copy_64(o, p + ascii_length_size);
        copy_64(o + chunk_size, p + ascii_length_size + chunk_size);
        o[length] = dos_line_end[0];
        o[length + 1] = dos_line_end[1];
        out.used += static_cast<std::size_t>(length) + dos_line_end.size();
        in.consume(static_cast<std::size_t>(record));
        remaining -= record;
    }
}
#else
std::size_t convert_chunks(std::span<const std::uint8_t>, std::size_t i, buffered_writer&) { return i; }
void convert_short_records(buffered_reader&, buffered_writer&, std::int64_t&) {}
#endif

}  // namespace

int ascii_to_dos_text(dos_handle source, dos_handle destination, std::uint32_t source_size,
                      std::uint32_t entry_length) {
    // Signed: a cut record with its pad byte may take one byte past the limit.
    std::int64_t remaining = std::min<std::int64_t>(source_size, std::int64_t{entry_length} * 256);
    if (dos_seek(source, 0, 0) != 0) { return ascii_failed(); }

    buffered_reader in(source);
    buffered_writer out(destination);
    std::array<std::uint8_t, ascii_piece_size> piece{};
    bool first_record = true;
    while (remaining >= 2) {
        convert_short_records(in, out, remaining);
        if (remaining < 2) { break; }
        std::array<std::uint8_t, ascii_length_size> word{};
        if (in.read(word) != static_cast<long>(word.size())) { return ascii_failed(); }
        std::int64_t length = ascii_read_length(word);
        if (length < 0) { break; }  // the end word
        remaining -= 2;
        if (remaining == 0) { break; }  // a length word in the last two bytes

        if (length > 0 && length > remaining) {
            // Cut records are kept as far as they go, but a file whose very
            // first record runs past its end is no KOV ASCII file (DOS text
            // read as records): converting it would make up a line.
            if (first_record) { return not_ascii(); }
            length = remaining;
            if (length == 1) { length = 0; }
        }
        first_record = false;
        const std::int64_t pad = length % 2;
        length += pad;
        remaining -= length;

        // A piece that cannot be read whole ends the conversion, unwritten.
        while (length > 0) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(length, ascii_piece_size));
            std::span<const std::uint8_t> bytes = in.take_held(want);
            if (bytes.empty()) {
                const long got = in.read(std::span(piece).first(want));
                if (got < 0) { return ascii_failed(); }
                if (got < static_cast<long>(want)) { return out.flush() ? 0 : ascii_failed(); }
                bytes = std::span<const std::uint8_t>(piece).first(want);
            }
            length -= static_cast<std::int64_t>(want);
            const std::size_t keep = want - (length == 0 ? static_cast<std::size_t>(pad) : 0);
            out.put(bytes.first(keep));
        }
        out.put(dos_line_end);
        if (out.failed) { return ascii_failed(); }
    }
    return out.flush() ? 0 : ascii_failed();
}

int text_to_dos_text(dos_handle source, dos_handle destination) {
    if (dos_seek(source, 0, 0) != 0) { return text_failed(); }

    buffered_reader in(source);
    buffered_writer out(destination);
    for (std::size_t skip = text_header_size; skip > 0;) {
        const auto bytes = in.block();
        // A file shorter than the header is no TEXT file: converting it
        // would give an empty file in place of the data.
        if (bytes.empty()) { return in.failed ? text_failed() : text_too_short(); }
        const std::size_t take = std::min(skip, bytes.size());
        in.consume(take);
        skip -= take;
    }

    bool blank_run_pending = false;  // a DLE ended the previous block
    for (;;) {
        const auto bytes = in.block();
        if (bytes.empty()) { break; }
        std::size_t i = 0;
        if (blank_run_pending) {
            put_blanks(out, bytes[0]);
            blank_run_pending = false;
            i = 1;
        }
        while (i < bytes.size()) {
            i = convert_chunks(bytes, i, out);
            if (i == bytes.size()) { break; }
            const std::size_t run_end = next_special(bytes, i);
            out.put(bytes.subspan(i, run_end - i));
            i = run_end;
            if (i == bytes.size()) { break; }
            std::uint8_t c = bytes[i++];
            if (c == text_line_end) {
                out.put(dos_line_end);
                // An indented line follows its line end at once: its blank
                // run is taken here, without a second search.
                if (i == bytes.size() || bytes[i] != text_blank_run) { continue; }
                c = bytes[i++];
            }
            if (c == text_blank_run) {
                if (i < bytes.size()) {
                    put_blanks(out, bytes[i++]);
                } else {
                    blank_run_pending = true;
                }
            }
        }
        in.consume(bytes.size());
        if (out.failed) { return text_failed(); }
    }
    if (in.failed || !out.flush()) { return text_failed(); }
    return 0;
}

int copy_file(dos_handle source, dos_handle destination) {
    if (dos_seek(source, 0, 0) != 0) { return -1; }
    // The frame always allocates the copy buffer; a small one keeps the copy
    // correct should it ever be missing.
    std::array<std::uint8_t, 4096> fallback{};
    std::span<std::uint8_t> buffer = copy_area.copy_buffer.first(std::min<std::size_t>(copy_area.copy_buffer.size(), copy_area.copy_buffer_size));
    if (buffer.empty()) { buffer = fallback; }
    for (;;) {
        if (long_step_stopping()) { return -1; }  // the run is stopping: the export is dropped
        const long got = dos_read(source, buffer);
        if (got < 0) { return -1; }
        if (got == 0) { return 0; }
        const auto bytes = std::span<const std::uint8_t>(buffer).first(static_cast<std::size_t>(got));
        if (dos_write(destination, bytes) != got) { return -1; }
    }
}

}  // namespace kov
