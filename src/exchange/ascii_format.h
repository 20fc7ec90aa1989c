// The KOV ASCII record format, the one definition shared by the reader
// (check-out's conversion to DOS text) and the writer (check-in's conversion
// of DOS text).
//
// A KOV ASCII file is a run of records packed back to back, with no alignment
// to sectors:
//   2 bytes   length L of the line, big-endian, read as signed 16-bit
//   L bytes   the characters (no carriage return or line feed is stored)
//   0/1 byte  one pad byte when L is odd (written as a space, ignored on read)
// The data ends with a length word whose top bit is set (written as FF FF;
// read: any word from 8000h to FFFFh), and the file is filled with FF bytes to
// the next multiple of 256 bytes. A file of FF bytes only is an empty file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kov {

inline constexpr std::size_t ascii_sector_size = 256;
inline constexpr std::size_t ascii_length_size = 2;        // the length word
inline constexpr std::size_t ascii_written_line_max = 1020;  // this system's writer
inline constexpr std::size_t ascii_read_line_max = 32767;    // any reader accepts
inline constexpr std::uint8_t ascii_pad_byte = 0x20;
inline constexpr std::uint8_t ascii_fill_byte = 0xFF;
inline constexpr std::uint16_t ascii_end_word = 0xFFFF;

// True for a length word that ends the data (top bit set).
constexpr bool ascii_is_end_word(std::uint16_t word) { return (word & 0x8000u) != 0; }

// The length word as the reader takes it: the line length 0..32767, or a
// negative value for the end word.
int ascii_read_length(std::span<const std::uint8_t, ascii_length_size> word);

// Stores a line length (0..32767) as a big-endian length word.
void ascii_put_length(std::span<std::uint8_t, ascii_length_size> word, std::uint16_t length);

// Pad bytes after a line of `length` characters: 1 when odd, else 0.
constexpr std::size_t ascii_pad_size(std::size_t length) { return length % 2; }

// Whole size of a record holding `length` characters: word, line, pad.
constexpr std::size_t ascii_record_size(std::size_t length) {
    return ascii_length_size + length + ascii_pad_size(length);
}

// Bytes of FF fill after `total` bytes of data (0 when it ends on a sector).
constexpr std::size_t ascii_fill_size(std::uint64_t total) {
    const std::uint64_t rest = total % ascii_sector_size;
    return rest == 0 ? 0 : static_cast<std::size_t>(ascii_sector_size - rest);
}

// Sectors that `total` bytes of data occupy once filled.
constexpr std::uint32_t ascii_sector_count(std::uint64_t total) {
    return static_cast<std::uint32_t>((total + ascii_sector_size - 1) / ascii_sector_size);
}

// Whether the records at the start of a file hold together: `head` is the
// file's first bytes (all of it, or as much as was read), `file_size` its
// whole size. False when a record reaches past the end of the file before an
// end word is met: such a file is not KOV ASCII (DOS text read as records
// gives lengths of thousands of bytes). A missing pad byte at the very end,
// or records that stop beyond what was read, are not faults.
bool ascii_records_fit(std::span<const std::uint8_t> head, std::uint64_t file_size);

// Appends one record (length word, characters, pad space) to out. The line
// must hold at most ascii_read_line_max characters.
void ascii_append_record(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> line);
// Appends the end word FF FF.
void ascii_append_end(std::vector<std::uint8_t>& out);
// Appends the FF fill that brings `total` bytes of data to a whole sector.
void ascii_append_fill(std::vector<std::uint8_t>& out, std::uint64_t total);

}  // namespace kov
