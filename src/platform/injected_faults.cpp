// The failures a test injects into the emulated DOS's host calls.
#include "platform/injected_faults.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace kov {

namespace {

// A device and inode pair names one host file whatever path or descriptor reaches it. While `set`
// is false it matches nothing, so zeros in the other two fields are no identity.
struct file_identity {
    bool set = false;
    dev_t device = 0;
    ino_t inode = 0;
};

struct injected {
    file_identity read_file;
    off_t read_from = 0;
    file_identity listed_dir;
};

injected& faults() {
    static injected state;
    return state;
}

// A path that stat cannot examine gives an unset identity, and the injection made from it then
// never strikes. The file must therefore exist before a test injects its error.
file_identity identity_of(const std::string& host_path) {
    struct stat info {};
    if (::stat(host_path.c_str(), &info) != 0) { return {}; }
    return {true, info.st_dev, info.st_ino};
}

bool is(const file_identity& id, const struct stat& info) {
    return id.set && info.st_dev == id.device && info.st_ino == id.inode;
}

}  // namespace

void inject_read_error(const std::string& host_path, long from) {
    faults().read_file = identity_of(host_path);
    faults().read_from = static_cast<off_t>(from);
}

void inject_listing_error(const std::string& host_path) { faults().listed_dir = identity_of(host_path); }

void clear_injected_errors() { faults() = injected{}; }

namespace dos_internal {

ssize_t host_read(int fd, void* buffer, std::size_t count) {
    const injected& f = faults();
    struct stat info {};
    if (f.read_file.set && ::fstat(fd, &info) == 0 && is(f.read_file, info)) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        // With read_from 1000, a read of 512 bytes at 900 is cut to 100, and the next one, at
        // 1000, fails with EIO.
        if (at >= f.read_from) {
            errno = EIO;
            return -1;
        }
        count = std::min(count, static_cast<std::size_t>(f.read_from - at));
    }
    return ::read(fd, buffer, count);
}

dirent* host_readdir(DIR* listing) {
    const injected& f = faults();
    struct stat info {};
    // The entry is taken first, so the true end of the listing stays a plain nullptr without the
    // injected errno.
    dirent* entry = ::readdir(listing);
    // "." and ".." come; the listing breaks off at the first real name.
    if (entry != nullptr && f.listed_dir.set && ::fstat(::dirfd(listing), &info) == 0 && is(f.listed_dir, info) &&
        std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..") {
        errno = EIO;
        return nullptr;
    }
    return entry;
}

}  // namespace dos_internal

}  // namespace kov
