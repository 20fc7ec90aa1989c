// The failures a test injects into the emulated DOS's host calls.
#include "platform/dos/injected_faults.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace kov {

namespace {

// Device and inode number together tell one host file from all others, whatever path or descriptor
// leads to it. While `set` is false the identity matches nothing.
struct file_identity {
    bool set = false;
    dev_t device = 0;
    ino_t inode = 0;
};

struct injected {
    file_identity read_file;
    std::size_t read_budget = 0;
    file_identity listed_dir;
    std::uint64_t listing_errors = 0;  // survives a clear: readers compare it with the last seen
};

// Built on the first call and shared by the inject functions and the two host calls below.
injected& faults() {
    static injected state;
    return state;
}

// Follows symbolic links, as ::stat does. A path that cannot be looked up gives an unset identity,
// so no later call fails on its account.
file_identity identity_of(const std::string& host_path) {
    struct stat info {};
    if (::stat(host_path.c_str(), &info) != 0) { return {}; }
    return {true, info.st_dev, info.st_ino};
}

bool is(const file_identity& id, const struct stat& info) {
    return id.set && info.st_dev == id.device && info.st_ino == id.inode;
}

}  // namespace

void inject_read_error(const std::string& host_path, long budget) {
    faults().read_file = identity_of(host_path);
    faults().read_budget = static_cast<std::size_t>(budget);
}

void inject_listing_error(const std::string& host_path) {
    faults().listed_dir = identity_of(host_path);
    ++faults().listing_errors;
}

// The count is carried over the reset: if it fell back to 0, the next injection could bring it to
// a number a reader had already seen, and the change would go unnoticed.
void clear_injected_errors() {
    const std::uint64_t listing_errors = faults().listing_errors;
    faults() = injected{};
    faults().listing_errors = listing_errors;
}

namespace dos_internal {

ssize_t host_read(int fd, void* buffer, std::size_t count) {
    injected& f = faults();
    struct stat info {};
    if (!f.read_file.set || ::fstat(fd, &info) != 0 || !is(f.read_file, info)) { return ::read(fd, buffer, count); }
    // A request for zero bytes still reaches the host when the budget is used up.
    if (f.read_budget == 0 && count > 0) {
        errno = EIO;
        return -1;
    }
    // The request is cut to what is left. With a budget of 10 and reads of 8 bytes, the calls
    // return 8, then 2, then fail with EIO.
    const ssize_t n = ::read(fd, buffer, std::min(count, f.read_budget));
    if (n > 0) { f.read_budget -= static_cast<std::size_t>(n); }
    return n;
}

dirent* host_readdir(DIR* listing) {
    const injected& f = faults();
    struct stat info {};
    dirent* entry = ::readdir(listing);
    // "." and ".." come; the listing breaks off at the first real name.
    if (entry != nullptr && f.listed_dir.set && ::fstat(::dirfd(listing), &info) == 0 && is(f.listed_dir, info) &&
        std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..") {
        errno = EIO;
        return nullptr;
    }
    return entry;
}

std::uint64_t listing_errors_injected() { return faults().listing_errors; }

}  // namespace dos_internal

}  // namespace kov
