// Test seam: host failures that a test cannot bring about on a healthy
// machine (a disc that stops reading part-way, a directory that cannot be
// listed). Nothing is injected unless a test asks; the program never does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <dirent.h>
#include <sys/types.h>

namespace kov {

// Reads of the host file `host_path` fail with EIO once `budget` more bytes
// of it have been read, through any handle (0: at once). The file is
// recognised by its identity, so a later rename does not hide it.
void inject_read_error(const std::string& host_path, long budget);
// Listing the host directory `host_path` fails with EIO part-way.
void inject_listing_error(const std::string& host_path);
void clear_injected_errors();
// Clears what was injected when a test ends, however it ends.
struct injected_error_guard {
    injected_error_guard() = default;
    injected_error_guard(const injected_error_guard&) = delete;
    injected_error_guard& operator=(const injected_error_guard&) = delete;
    ~injected_error_guard() { clear_injected_errors(); }
};

namespace dos_internal {
// ::read and ::readdir, failing where a test injected a failure.
ssize_t host_read(int fd, void* buffer, std::size_t count);
dirent* host_readdir(DIR* listing);
// Counts the listing errors injected: a listing kept from before the last
// one would hide it, so the kept listings go when the count moves.
std::uint64_t listing_errors_injected();
}  // namespace dos_internal

}  // namespace kov
