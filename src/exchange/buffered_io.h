// Buffered reading and writing over an open DOS handle, so that the text
// conversions touch DOS once per block instead of once per character. The
// bytes that reach the destination are the same as with direct calls; only
// the number of calls changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/dos/dos.h"

namespace kov {

inline constexpr std::size_t conversion_block_size = 128 * 1024;

// Reads a DOS file front to back through one block buffer.
struct buffered_reader {
    dos_handle file;
    std::vector<std::uint8_t> buffer;
    std::size_t position = 0;  // next unread byte in buffer
    std::size_t filled = 0;    // bytes held in buffer
    bool failed = false;       // a DOS read failed

    explicit buffered_reader(dos_handle handle, std::size_t block = conversion_block_size)
        : file(handle), buffer(block) {}

    // The unread bytes of the buffer, refilled from the file when empty. An
    // empty view means the end of the file, or a read error when `failed`.
    std::span<const std::uint8_t> block();
    // Marks the first `count` bytes of block() as used.
    void consume(std::size_t count) { position += count; }
    // Fills `out` as far as the file goes: the number of bytes, or -1 after a
    // read error.
    long read(std::span<std::uint8_t> out) {
        if (out.size() <= filled - position) {
            std::memcpy(out.data(), buffer.data() + position, out.size());
            position += out.size();
            return static_cast<long>(out.size());
        }
        return read_across(out);
    }

    // The next `count` bytes in place when the buffer holds them all, else
    // an empty view (and nothing is used): read() them then.
    std::span<const std::uint8_t> take_held(std::size_t count) {
        if (count > filled - position) { return {}; }
        const auto held = std::span<const std::uint8_t>(buffer).subspan(position, count);
        position += count;
        return held;
    }

private:
    long read_across(std::span<std::uint8_t> out);  // refills as often as needed
};

// Collects output and hands it to DOS in whole blocks. After the first short
// or failed write everything further is dropped and `failed` stays set.
struct buffered_writer {
    dos_handle file;
    std::vector<std::uint8_t> buffer;
    std::size_t used = 0;
    bool failed = false;

    explicit buffered_writer(dos_handle handle, std::size_t block = conversion_block_size)
        : file(handle), buffer(block) {}

    void put(std::uint8_t byte) {
        if (used == buffer.size()) { flush(); }
        buffer[used++] = byte;
    }
    void put(std::span<const std::uint8_t> bytes) {
        if (bytes.size() <= buffer.size() - used) {
            std::memcpy(buffer.data() + used, bytes.data(), bytes.size());
            used += bytes.size();
        } else {
            put_across(bytes);
        }
    }
    void put_repeated(std::uint8_t byte, std::size_t count) {
        if (count <= buffer.size() - used) {
            std::memset(buffer.data() + used, byte, count);
            used += count;
        } else {
            repeat_across(byte, count);
        }
    }
    // Writes what is held; true when every byte so far reached the file.
    bool flush();

private:
    void put_across(std::span<const std::uint8_t> bytes);  // fills, flushes, goes on
    void repeat_across(std::uint8_t byte, std::size_t count);
};

}  // namespace kov
