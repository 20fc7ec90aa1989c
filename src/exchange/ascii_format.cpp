// The KOV ASCII record format: length words, records, end word and fill.
#include "exchange/ascii_format.h"

#include <array>

#include "volume/yuf_volume.h"

namespace kov {

// Big-endian signed length words chain the records together. The appenders build a file in the
// order records, end word, fill and keep no state, so the caller passes the data total to the
// fill. The fit check walks the same chain over bytes already read.
int ascii_read_length(std::span<const std::uint8_t, ascii_length_size> word) {
    return static_cast<std::int16_t>(get_be16(word));
}

void ascii_put_length(std::span<std::uint8_t, ascii_length_size> word, std::uint16_t length) {
    put_be16(word, length);
}

bool ascii_records_fit(std::span<const std::uint8_t> head, std::uint64_t file_size) {
    std::uint64_t at = 0;
    while (at + ascii_length_size <= head.size() && at + ascii_length_size <= file_size) {
        const int length = ascii_read_length(head.subspan(static_cast<std::size_t>(at)).first<ascii_length_size>());
        if (length < 0) { return true; }
        // DOS text starting with "He" reads as length 4865h, 18533, so line_end is 18535 and a
        // 5000-byte file is refused.
        const std::uint64_t line_end = at + ascii_length_size + static_cast<std::uint64_t>(length);
        if (line_end > file_size) { return false; }
        // A missing last pad byte puts this one past file_size, which just ends the loop.
        at = line_end + ascii_pad_size(static_cast<std::size_t>(length));
    }
    return true;
}

void ascii_append_record(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> line) {
    std::array<std::uint8_t, ascii_length_size> word{};
    // A length above 32767 would set the top bit and read back as the end word.
    ascii_put_length(word, static_cast<std::uint16_t>(line.size()));
    out.insert(out.end(), word.begin(), word.end());
    out.insert(out.end(), line.begin(), line.end());
    if (ascii_pad_size(line.size()) != 0) { out.push_back(ascii_pad_byte); }
}

void ascii_append_end(std::vector<std::uint8_t>& out) {
    out.push_back(static_cast<std::uint8_t>(ascii_end_word >> 8));
    out.push_back(static_cast<std::uint8_t>(ascii_end_word & 0xFF));
}

void ascii_append_fill(std::vector<std::uint8_t>& out, std::uint64_t total) {
    out.insert(out.end(), ascii_fill_size(total), ascii_fill_byte);
}

}  // namespace kov
