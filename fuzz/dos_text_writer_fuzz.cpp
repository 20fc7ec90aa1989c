// The DOS text to KOV ASCII writer, whole-file and block by block: both must
// give the same records, every record within the format's limits.
#include <cstdlib>

#include "exchange/ascii_format.h"
#include "exchange/dos_text_to_ascii.h"
#include "fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kov;
    const std::span<const std::uint8_t> input(data, size);
    ascii_buffer whole;
    {
        text_to_ascii_state state;
        text_to_ascii_block(state, input, whole);
        text_to_ascii_finish(state, whole);
    }
    ascii_buffer pieces;
    {
        text_to_ascii_state state;
        for (std::size_t at = 0; at < size; at += 7) {
            text_to_ascii_block(state, input.subspan(at, std::min<std::size_t>(7, size - at)), pieces);
        }
        text_to_ascii_finish(state, pieces);
    }
    if (whole != pieces) { std::abort(); }
    // Walk the records: every length word leads to a record inside the data.
    std::size_t at = 0;
    while (at + 2 <= whole.size()) {
        const int length = ascii_read_length(std::span<const std::uint8_t, 2>(whole.data() + at, 2));
        if (length < 0) { break; }
        if (static_cast<std::size_t>(length) > ascii_written_line_max) { std::abort(); }
        at += ascii_record_size(static_cast<std::size_t>(length));
    }
    if (at > whole.size()) { std::abort(); }
    return 0;
}
