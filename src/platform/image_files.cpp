// Host files of the disc images: reading them whole, write protection, and
// the temporary copy that replaces an image in one step.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/disc_media.h"
#include "platform/machine.h"

namespace kov::disc_media {

std::optional<std::vector<std::uint8_t>> read_whole_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) { return std::nullopt; }
    struct stat info {};
    std::vector<std::uint8_t> bytes;
    // Room for the whole file and a block more, so that the read that finds
    // the end needs no second buffer.
    if (::fstat(fd, &info) == 0 && info.st_size > 0) { bytes.reserve(static_cast<std::size_t>(info.st_size) + 65536); }
    // Read in large blocks until the end (the size is only a hint: a device
    // or a file that grows meanwhile reads as far as it goes).
    std::size_t have = 0;
    for (;;) {
        if (bytes.size() - have < 65536) { bytes.resize(std::max(have + 65536, bytes.capacity())); }
        const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR) { continue; }
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) { break; }
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(have);
    return bytes;
}

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) { return "."; }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The permission bits are the write-protect tab of a disc, which root obeys
// as well.
bool file_read_only(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) { return false; }
    return (info.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A temporary file beside `path` (same directory, so that a rename replaces
// the image in one step). Returns its name, or "" when none can be made.
std::string make_temp_beside(const std::string& path, mode_t mode) {
    std::string name = directory_of(path) + "/." + base_name_of(path) + ".kov-XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0) { return {}; }
    ::fchmod(fd, mode);
    ::close(fd);
    return std::string(buffer.data());
}

namespace {

bool sync_file(const std::string& path) {
    if (!machine().durable) { return true; }
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) { return false; }
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

void sync_directory(const std::string& path) {
    if (!machine().durable) { return; }
    const int fd = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) { return; }
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

// Flushes the finished temporary file and renames it over the image.
bool commit_temp(const std::string& temp, const std::string& path) {
    if (!sync_file(temp)) { return false; }
    if (::rename(temp.c_str(), path.c_str()) != 0) { return false; }
    sync_directory(path);
    return true;
}

bool write_bytes_atomically(const std::string& path, const std::vector<std::uint8_t>& bytes, mode_t mode,
                            std::string& why) {
    const std::string temp = make_temp_beside(path, mode);
    if (temp.empty()) {
        why = std::strerror(errno);
        return false;
    }
    const int fd = ::open(temp.c_str(), O_WRONLY | O_TRUNC);
    bool ok = fd >= 0;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) { ok = false; break; }
        done += static_cast<std::size_t>(n);
    }
    if (!ok) { why = std::strerror(errno); }
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        why = std::strerror(errno);
    }
    if (ok && !commit_temp(temp, path)) {
        ok = false;
        why = std::strerror(errno);
    }
    if (!ok) { ::unlink(temp.c_str()); }
    return ok;
}

void report(const std::string& text) {
    if (console_on_screen()) {
        console_write(text);
    } else {
        error_write(text);
    }
}

std::size_t bytes_of(int size_code) { return std::size_t{128} << std::clamp(size_code, 0, 7); }

std::uint16_t get_le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

bool starts_with(const std::vector<std::uint8_t>& bytes, std::string_view magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

}  // namespace kov::disc_media
