// DOS text into the KOV ASCII record format (exchange/ascii_format.h).
//
// Carriage return, line feed and Ctrl-Z end a line, except a line feed that
// directly follows a carriage return or Ctrl-Z: CR LF is one line end, while
// LF LF ends a line and then an empty one, so the blank lines of a text with
// line feeds only are kept. Every other byte is a character of the line.
// Lines longer than this system writes are cut (with a message, once per
// line). A last line without a line end is stored like any other line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "exchange/ascii_format.h"
#include "platform/dos/dos.h"

namespace kov {

// An allocator that leaves new bytes uninitialised: the output buffer is
// grown before the records are written into it, and zeroing it first would
// cost as much as writing it.
template <typename T>
struct uninitialised_allocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = uninitialised_allocator<U>;
    };
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using ascii_buffer = std::vector<std::uint8_t, uninitialised_allocator<std::uint8_t>>;

// The converter between blocks of input: it may stop anywhere in a line.
struct text_to_ascii_state {
    std::array<std::uint8_t, ascii_written_line_max> line{};  // a line begun in an earlier block
    std::size_t line_length = 0;
    bool after_cr = false;        // the last byte was a CR or Ctrl-Z ending a line: a line feed now is dropped
    bool skipping = false;        // dropping the rest of an over-long line
    std::uint64_t total = 0;      // bytes of records written so far
};

// Converts one block of DOS text, appending whole records to out.
void text_to_ascii_block(text_to_ascii_state& state, std::span<const std::uint8_t> input, ascii_buffer& out);
// Ends the conversion: the line still open, the end word and the sector fill.
void text_to_ascii_finish(text_to_ascii_state& state, ascii_buffer& out);

// What a conversion or copy of check-in returns when its source could not
// be read (other failures give -1).
inline constexpr std::int64_t conversion_read_failed = -2;

// The source is read this many bytes at a time.
inline constexpr std::size_t text_to_ascii_read_size = 128 * 1024;

// Converts the whole source (from its start) into the destination. Returns
// the number of 256-byte sectors written, -1 (failed seek or write), or
// conversion_read_failed: a failed read is an error, not the end of the text.
std::int64_t dos_text_to_ascii(dos_handle source, dos_handle destination);

}  // namespace kov
