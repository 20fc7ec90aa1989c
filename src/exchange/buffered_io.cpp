// Block buffers between the text conversions and the DOS file services.
#include "exchange/buffered_io.h"

#include <algorithm>
#include <cstring>

#include "ui/long_step.h"

namespace kov {

// One block buffer stands between the conversions and DOS, and requests that cross its edge go
// through the _across loops. Failure is sticky on both sides: the reader makes no more DOS calls
// and the writer drops its data. The writer's last partial block reaches the file only through a
// flush.
std::span<const std::uint8_t> buffered_reader::block() {
    if (position == filled && !failed) {
        position = 0;
        filled = 0;
        // A run that is stopping reads no further: the conversion fails.
        if (long_step_stopping()) {
            failed = true;
            return {};
        }
        const long got = dos_read(file, buffer);
        if (got < 0) {
            failed = true;
        } else {
            filled = static_cast<std::size_t>(got);
        }
    }
    return std::span<const std::uint8_t>(buffer).subspan(position, filled - position);
}

long buffered_reader::read_across(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const auto bytes = block();
        if (bytes.empty()) { break; }
        const std::size_t take = std::min(bytes.size(), out.size() - done);
        std::memcpy(out.data() + done, bytes.data(), take);
        consume(take);
        done += take;
    }
    // After a failure the bytes already copied into out do not count; a plain end of file gives
    // the shorter length.
    if (failed) { return -1; }
    return static_cast<long>(done);
}

void buffered_writer::put_across(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // Flushing empties the buffer even when the write fails, so take is at least 1 and the
        // loop ends.
        if (used == buffer.size()) { flush(); }
        const std::size_t take = std::min(bytes.size(), buffer.size() - used);
        std::memcpy(buffer.data() + used, bytes.data(), take);
        used += take;
        bytes = bytes.subspan(take);
    }
}

void buffered_writer::repeat_across(std::uint8_t byte, std::size_t count) {
    while (count > 0) {
        if (used == buffer.size()) { flush(); }
        const std::size_t take = std::min(count, buffer.size() - used);
        std::memset(buffer.data() + used, byte, take);
        used += take;
        count -= take;
    }
}

bool buffered_writer::flush() {
    if (!failed && used > 0) {
        const long wrote = dos_write(file, std::span<const std::uint8_t>(buffer.data(), used));
        // A short write, as on a full disk, counts as a failure too.
        if (wrote != static_cast<long>(used)) { failed = true; }
    }
    used = 0;
    return !failed;
}

}  // namespace kov
