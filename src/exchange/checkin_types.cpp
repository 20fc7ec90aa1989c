// The type-specific work of a check-in on the data: the BDAT header check,
// the ASCII and TEXT form checks and the SYSTM load address.
#include "exchange/checkin_types.h"
#include "exchange/dos_text_to_ascii.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "exchange/ascii_format.h"

#include "platform/screen/console.h"
#include "ui/process_state.h"
#include "ui/text.h"
#include "ui/screen.h"
#include "volume/yuf_volume.h"
#include "ui/long_step.h"

namespace kov {

std::uint32_t parse_hex8(std::string_view text) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        // Text shorter than eight characters reads as NUL past its end, which is no hex digit and
        // makes the result 0.
        const char c = i < text.size() ? text[i] : '\0';
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        } else {
            return 0;
        }
        // Each digit moves the earlier ones up four bits: "1A" gives 1 * 16 + 10 = 26. Eight
        // digits fill the 32 bits exactly, so nothing overflows.
        value = value * 16 + digit;
    }
    return value;
}

int check_bdat_header(dos_handle source, std::uint32_t size, std::uint16_t record_bytes) {
    std::array<std::uint8_t, bdat_header_read_size> header{};
    if (dos_seek(source, 0, 0) != 0 || dos_read(source, header) < static_cast<long>(header.size())) {
        show_message("Cannot read the source file.\n");
        return -1;
    }
    // The record count times the size is taken modulo 2^32, as the header
    // field is 32 bits wide.
    const std::uint32_t records = bdat_header_view{header}.record_count();
    const std::uint32_t data = records * record_bytes;
    // One 256-byte sector for the header plus the data, rounded up, in 64 bits so that the
    // additions cannot wrap. Ten records of 100 bytes need (1000 + 256 + 255) / 256 = 5 sectors,
    // so a file of 5 or 6 sectors passes.
    const std::uint64_t needed = (static_cast<std::uint64_t>(data) + 256 + 255) / 256;
    const std::uint64_t present = (static_cast<std::uint64_t>(size) + 255) / 256;
    if (needed == present || needed + 1 == present) { return 0; }
    show_message(
        "The record size and number of records do not match the source file size.\n"
        "The source file is corrupt or not a BDAT file.\r\n");
    return -1;
}

namespace {

// Up to this many bytes of an ASCII file are walked: more than any file of
// a disc holds, so only host files larger than a disc are judged by their start.
constexpr std::size_t ascii_walked_bytes = std::size_t{1} << 20;
constexpr std::size_t text_header_bytes = 1024;

const char* const dos_text_hint =
    "Check a DOS text file in as the type DOS text (/T): it is converted into a KOV ASCII file.\n";

// The first `want` bytes of the source (fewer at its end); false on a read error.
bool read_head(dos_handle source, std::vector<std::uint8_t>& head, std::size_t want) {
    head.assign(want, 0);
    if (dos_seek(source, 0, 0) != 0) { return false; }
    std::size_t got = 0;
    while (got < want) {
        const long n = dos_read(source, std::span(head).subspan(got));
        if (n < 0) { return false; }
        if (n == 0) { break; }
        got += static_cast<std::size_t>(n);
    }
    head.resize(got);
    return true;
}

// DOS text: lines ended by line feeds, and only characters, tabs, carriage
// returns, form feeds and Ctrl-Z between them.
bool reads_as_dos_text(std::span<const std::uint8_t> bytes) {
    bool line_feed = false;
    for (const std::uint8_t b : bytes) {
        if (b == 0x0A) {
            line_feed = true;
        } else if (b < 0x20 && b != 0x09 && b != 0x0D && b != 0x0C && b != 0x1A) {
            return false;
        }
    }
    return line_feed;
}

}  // namespace

int check_ascii_records(dos_handle source, std::uint32_t size) {
    std::vector<std::uint8_t> head;
    if (!read_head(source, head, std::min<std::size_t>(size, ascii_walked_bytes))) {
        show_message("Cannot read the source file.\n");
        return -1;
    }
    if (!ascii_records_fit(head, size)) {
        show_message(std::string("Warning: the source file is not in the KOV ASCII record format (a record runs past "
                                 "its end); it will not check out as text.\n") +
                     dos_text_hint);
    }
    return 0;
}

int check_text_header(dos_handle source, std::uint32_t size) {
    std::vector<std::uint8_t> head;
    if (!read_head(source, head, std::min<std::size_t>(size, text_header_bytes))) {
        show_message("Cannot read the source file.\n");
        return -1;
    }
    if (head.size() < text_header_bytes) {
        show_message(std::string("Warning: the source file is shorter than the 1024-byte header of a KOV TEXT "
                                 "file; it will not check out as text.\n") +
                     dos_text_hint);
    } else if (reads_as_dos_text(head)) {
        show_message(std::string("Warning: the source file begins as DOS text, not with a KOV TEXT header; its "
                                 "first 1024 bytes will not check out as text.\n") +
                     dos_text_hint);
    }
    return 0;
}

std::int64_t copy_with_load_address(dos_handle source, dos_handle destination, std::uint32_t load,
                                    std::uint32_t size, bool in_place) {
    if (dos_seek(source, 0, 0) != 0) { return -1; }
    if (in_place) {
        // The file already is in the subsystem: only its first four bytes
        // change, and it is not filled to a whole sector.
        std::array<std::uint8_t, 4> first{};
        if (dos_read(source, first) < 4) { return conversion_read_failed; }
        put_be32(first, load);
        if (dos_seek(source, 0, 0) != 0) { return -1; }
        if (dos_write(source, first) < 4) { return -1; }
        return (static_cast<std::int64_t>(size) + 255) / 256;
    }

    std::array<std::uint8_t, 4> address{};
    put_be32(address, load);
    const std::span<std::uint8_t> buffer = copy_area.copy_buffer.first(copy_area.copy_buffer_size);
    std::uint64_t total = 0;
    for (;;) {
        if (long_step_stopping()) { return -1; }  // the run is stopping: the copy is dropped
        const long got = dos_read(source, buffer);
        if (got < 0) { return conversion_read_failed; }
        if (got == 0) { break; }
        const auto block = buffer.first(static_cast<std::size_t>(got));
        if (total == 0) {
            // Only the bytes read are replaced: a file shorter than four
            // bytes keeps its length.
            std::copy_n(address.begin(), std::min<std::size_t>(4, block.size()), block.begin());
        }
        if (dos_write(destination, block) != got) { return -1; }
        total += static_cast<std::uint64_t>(got);
    }
    if (total % 256 != 0) {
        std::array<std::uint8_t, 256> fill{};
        fill.fill(0xFF);
        const auto rest = std::span(fill).first(256 - static_cast<std::size_t>(total % 256));
        if (dos_write(destination, rest) != static_cast<long>(rest.size())) { return -1; }
    }
    return static_cast<std::int64_t>((total + 255) / 256);
}

int check_source_form(std::uint16_t type, dos_handle source, std::uint32_t size, std::uint16_t record_bytes) {
    switch (type) {
        case type_bdat: return check_bdat_header(source, size, record_bytes);
        case type_ascii: return check_ascii_records(source, size);
        case type_text: return check_text_header(source, size);
        default: return 0;
    }
}

}  // namespace kov
