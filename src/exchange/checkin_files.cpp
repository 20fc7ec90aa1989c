// The data side of check-in for the types stored unchanged: filling a file
// with FF to a whole number of sectors, in place or while copying it.
#include <algorithm>
#include <array>

#include "exchange/check_in.h"
#include "ui/long_step.h"

namespace kov {

namespace {

constexpr std::size_t copy_block = 4096;

// Writes count FF bytes; false when fewer were written.
bool write_fill(dos_handle file, std::uint32_t count) {
    std::array<std::uint8_t, copy_block> fill{};
    fill.fill(0xFF);
    while (count > 0) {
        const std::size_t n = std::min<std::size_t>(count, fill.size());
        if (dos_write(file, std::span(fill).first(n)) != static_cast<long>(n)) { return false; }
        count -= static_cast<std::uint32_t>(n);
    }
    return true;
}

}  // namespace

int pad_file(const std::string& path, std::uint32_t count) {
    if (count == 0) { return 0; }
    // A read-only file (it may be one of the subsystem's) is written like
    // any file at rest: writable for the moment, read-only again after.
    const int was_readonly = dos_get_readonly(path);
    if (was_readonly == 1) { dos_set_readonly(path, false); }
    bool filled = false;
    {
        dos_file file(dos_open(path, open_mode::read_write));
        filled = file && dos_seek(file.get(), 0, 2) >= 0 && write_fill(file.get(), count) && file.close() == 0;
    }
    if (was_readonly == 1 && dos_set_readonly(path, true) != 0) { filled = false; }
    return filled ? 0 : -1;
}

pad_copy copy_and_pad(const std::string& source_path, const std::string& destination_path, std::uint32_t total) {
    dos_file source(dos_open(source_path, open_mode::read));
    if (!source) { return pad_copy::failed; }
    dos_file destination(dos_create(destination_path));
    if (!destination) { return pad_copy::failed; }
    const auto fail = [&](pad_copy result) {
        destination.close();
        source.close();
        dos_delete(destination_path);
        return result;
    };

    // Read to the end: a short count is not the end, only a read of nothing
    // is; a failed read is an error.
    std::array<std::uint8_t, copy_block> block{};
    std::uint32_t copied = 0;
    for (;;) {
        if (long_step_stopping()) { return fail(pad_copy::failed); }  // the run is stopping: the copy goes
        const long got = dos_read(source.get(), block);
        if (got < 0) { return fail(pad_copy::source_read); }
        if (got == 0) { break; }
        if (dos_write(destination.get(), std::span(block).first(static_cast<std::size_t>(got))) != got) {
            return fail(pad_copy::failed);
        }
        copied += static_cast<std::uint32_t>(got);
        // A source that grew meanwhile no longer fits what its entry says.
        if (copied > total) { return fail(pad_copy::source_read); }
    }
    // Nor does one that shrank.
    if (total - copied >= 256) { return fail(pad_copy::source_read); }
    // A short fill would leave the file shorter than its entry says.
    if (total > copied && !write_fill(destination.get(), total - copied)) { return fail(pad_copy::failed); }
    if (destination.close() != 0) {
        dos_delete(destination_path);
        return pad_copy::failed;
    }
    return pad_copy::done;
}

}  // namespace kov
