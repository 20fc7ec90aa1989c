// Host files of the disc images: reading them whole (a pipe only once),
// write protection, links, and the save of a new disc: a temporary copy that
// replaces the image in one step, or is written into a hard-linked image.
#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/screen/console.h"
#include "platform/screen/terminal.h"
#include "platform/media/image_files.h"
#include "platform/host/run_locks.h"
#include "platform/machine_config.h"
#include "platform/host/owned_fd.h"
#include "platform/host/stop_signals.h"

namespace kov::disc_media {

std::optional<std::vector<std::uint8_t>> read_whole_file(const std::string& path) {
    // Only a regular file: one swapped for a FIFO meanwhile is not waited on
    // (pipes are read by read_stream_once).
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) { return std::nullopt; }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    // Room for the whole file and a block more, so that the read that finds
    // the end needs no second buffer.
    if (info.st_size > 0) { bytes.reserve(static_cast<std::size_t>(info.st_size) + 65536); }
    // Read in large blocks until the end (the size is only a hint: a file
    // that grows meanwhile reads as far as it goes).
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

std::string read_only_reason(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) { return {}; }
    if ((info.st_mode & 0222) == 0) { return "the image file has no write permission"; }
    if (::access(path.c_str(), W_OK) == 0) { return {}; }
    if (errno == EROFS) { return "the image file is on a read-only file system"; }
    if (errno == EACCES || errno == EPERM) { return "the image file cannot be written by this user"; }
    return std::string("the image file cannot be written (") + std::strerror(errno) + ")";
}

mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

namespace {

// A new temporary file beside `path` (same directory, so that a rename
// replaces the image in one step), open for writing; its name goes to
// `name`. -1 when none can be made.
int open_temp_beside(const std::string& path, mode_t mode, std::string& name) {
    // The names of that directory change under the DOS services' feet.
    note_held_names_changed();
    const std::string pattern = directory_of(path) + "/." + base_name_of(path) + ".kov-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) { return -1; }
    // The copy takes the image's place with the image's mode, or not at all.
    if (::fchmod(fd, mode) != 0) {
        const int saved = errno;
        ::unlink(buffer.data());
        ::close(fd);
        errno = saved;
        return -1;
    }
    name = buffer.data();
    return fd;
}

}  // namespace

void remove_left_copies(const std::string& path) {
    const std::string prefix = "." + base_name_of(path) + ".kov-";
    // A listing that fails part-way ends the clean-up: it is never worth
    // the operation (the iterator is stepped by hand so that it cannot throw).
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory_of(path), error), end; !error && it != end; it.increment(error)) {
        const std::filesystem::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix) ||
            !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; })) {
            continue;
        }
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::unlink(entry.path().c_str()) == 0) {
            note_held_names_changed();
        }
    }
}

std::string make_temp_beside(const std::string& path, mode_t mode) {
    std::string name;
    const owned_fd fd(open_temp_beside(path, mode, name));
    return fd.get() < 0 ? std::string{} : name;
}

namespace {


// The new file `fd` that is to replace the image at `path` gets its owner,
// group and mode, as an editor's save keeps them: a save by root leaves a
// user's image the user's. Where the run may not give it away (not root),
// it stays the run's own; any other failure stops the save. Done before
// the new file is flushed, so that it reaches the disc as it is to stay.
// An image with more hard links is written in place and keeps its own.
bool take_place_of(int fd, const std::string& path) {
    struct stat old {};
    if (::stat(path.c_str(), &old) != 0 || !S_ISREG(old.st_mode) || old.st_nlink > 1) { return true; }
    struct stat now {};
    if (::fstat(fd, &now) != 0) { return false; }
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0 &&
        errno != EPERM) {
        return false;
    }
    return (now.st_mode & 07777) == (old.st_mode & 07777) || ::fchmod(fd, old.st_mode & 07777) == 0;
}

// The named copy `temp` made ready to replace the image: owner, mode, flush.
bool ready_to_replace(const std::string& temp, const std::string& path) {
    const owned_fd fd(::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0 || !take_place_of(fd.get(), path)) { return false; }
    return !machine().durable || ::fsync(fd.get()) == 0;
}

// Flushes the names of the directory holding `path`; false with errno set
// (a file system that cannot flush a directory has nothing to wait for).
bool sync_directory(const std::string& path) {
    if (!machine().durable) { return true; }
    const int fd = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) { return false; }
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

// Writes all of `bytes` to `fd` from its start, ends the file there and
// flushes it; false with errno set.
bool write_all_at_start(int fd, const std::vector<std::uint8_t>& bytes) {
    return write_all_at(fd, 0, bytes) && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 &&
           ::fsync(fd) == 0;
}

// The complete new disc of a save into a hard-linked image, kept beside the
// name it was saved under until it is all in the image. Named by the
// image's device and inode: every name of the image in that directory finds
// it, and it is never taken for another file put there under the old name.
std::string save_journal_of(const std::string& path, const struct stat& info) {
    return directory_of(path) + "/.kov-save-" + std::to_string(info.st_dev) + "-" + std::to_string(info.st_ino);
}

// unflushed: the new disc took the image's name, but that name could not be
// flushed, so a power cut may yet bring back the old disc.
enum class commit { done, unchanged, pending, unflushed };

// An image with more than one hard link keeps its inode, so every name sees
// the new disc: its contents are written in place. Order: room for the new
// size first (a full file system says so before a byte changes), the new
// disc complete on disc under the journal name, then the write in place and
// its flush, then the journal goes. A run killed in between leaves the
// journal, and the next use completes the write (finish_interrupted_save).
commit commit_in_place(const std::string& temp, const std::string& path, const struct stat& info) {
    const auto bytes = read_whole_file(temp);
    if (!bytes) { return commit::unchanged; }
    const owned_fd fd(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) { return commit::unchanged; }
    if (static_cast<off_t>(bytes->size()) > info.st_size) {
        const int error = ::posix_fallocate(fd.get(), 0, static_cast<off_t>(bytes->size()));
        if (error != 0 && error != EOPNOTSUPP && error != EINVAL) {
            (void)::ftruncate(fd.get(), info.st_size);
            errno = error;
            return commit::unchanged;
        }
    }
    const std::string journal = save_journal_of(path, info);
    if (::rename(temp.c_str(), journal.c_str()) != 0) { return commit::unchanged; }
    // The journal's name must outlast a power cut before the image changes.
    if (!sync_directory(path)) {
        const int saved = errno;
        (void)::rename(journal.c_str(), temp.c_str());
        errno = saved;
        return commit::unchanged;
    }
    if (!write_all_at_start(fd.get(), *bytes)) { return commit::pending; }
    ::unlink(journal.c_str());
    return sync_directory(path) ? commit::done : commit::unflushed;
}

// Puts a temporary file whose bytes are on disc in the image's place.
commit commit_synced_temp(const std::string& temp, const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink > 1) {
        return commit_in_place(temp, path, info);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) { return commit::unchanged; }
    return sync_directory(path) ? commit::done : commit::unflushed;
}

bool report_commit(commit result, const std::string& temp, const std::string& path) {
    if (result == commit::done) { return true; }
    const std::string why = std::strerror(errno);
    if (result == commit::unflushed) {
        report("The disc image " + path + " was saved but could not be flushed to the disc (" + why + ").\n");
        return false;
    }
    ::unlink(temp.c_str());
    if (result == commit::pending) {
        report("The disc image " + path + " was not saved completely (" + why +
               "); the new disc is kept beside it and is written into it when it is next used.\n");
    } else {
        report("The disc image " + path + " was not saved (" + why + "); the file is unchanged.\n");
    }
    return false;
}

}  // namespace

bool save_temp(const std::string& temp, const std::string& path) {
    return report_commit(ready_to_replace(temp, path) ? commit_synced_temp(temp, path) : commit::unchanged, temp,
                         path);
}

bool save_bytes(const std::string& path, std::span<const std::uint8_t> bytes, mode_t mode) {
    // The new disc is written into a file without a name, which a run that
    // is killed meanwhile leaves nowhere; it gets one only to be renamed.
    if (const owned_fd copy(open_unnamed_copy_beside(path, mode)); copy.get() >= 0) {
        if (!write_all_at(copy.get(), 0, bytes)) {
            report("The disc image " + path + " was not saved (" + std::strerror(errno) + "); the file is unchanged.\n");
            return false;
        }
        return save_unnamed_copy(copy.get(), path);
    }
    // Where the host has none, a named copy: one descriptor makes, fills and
    // flushes it.
    std::string temp;
    const int fd = open_temp_beside(path, mode, temp);
    bool ok = fd >= 0 && take_place_of(fd, path) && write_all_at(fd, 0, bytes);
    if (ok && machine().durable && ::fsync(fd) != 0) { ok = false; }
    if (fd >= 0 && ::close(fd) != 0) { ok = false; }
    if (ok) { return report_commit(commit_synced_temp(temp, path), temp, path); }
    const std::string why = std::strerror(errno);
    if (!temp.empty()) { ::unlink(temp.c_str()); }
    report("The disc image " + path + " was not saved (" + why + "); the file is unchanged.\n");
    return false;
}

int open_unnamed_copy_beside(const std::string& path, mode_t mode) {
    // Its name is given through /proc at the save.
    if (::access("/proc/self/fd", X_OK) != 0) { return -1; }
    const int fd = ::open(directory_of(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) { return -1; }
    if (::fchmod(fd, mode) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

bool copy_file_part(int from, int to, std::size_t start, std::size_t size) {
    std::size_t done = start;
    size += start;  // where the part ends
    while (done < size) {
        loff_t in = static_cast<loff_t>(done);
        loff_t out = in;
        const ssize_t n = ::copy_file_range(from, &in, to, &out, size - done, 0);
        if (n < 0 && errno == EINTR) { continue; }
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) { break; }
        if (n <= 0) {
            if (n == 0) { errno = EIO; }  // cut short by another program
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // Where the kernel cannot copy between these two, through a buffer.
    std::vector<std::uint8_t> buffer(done < size ? 65536 : 0);
    while (done < size) {
        const auto piece = std::span<std::uint8_t>(buffer).first(std::min(buffer.size(), size - done));
        if (!read_all_at(from, done, piece) || !write_all_at(to, done, piece)) { return false; }
        done += piece.size();
    }
    return true;
}

bool save_unnamed_copy(int fd, const std::string& path) {
    auto unsaved = [&](int error) {
        report("The disc image " + path + " was not saved (" + std::strerror(error) + "); the file is unchanged.\n");
        return false;
    };
    if (!take_place_of(fd, path) || (machine().durable && ::fsync(fd) != 0)) { return unsaved(errno); }
    // The names of that directory change under the DOS services' feet.
    note_held_names_changed();
    // A name beside the image that nothing else has, as mkstemp makes them.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string temp;
    for (int tries = 0; temp.empty(); ++tries) {
        std::array<std::uint8_t, 6> random{};
        if (tries == 100 || ::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
            return unsaved(errno == 0 ? EEXIST : errno);
        }
        std::string name = directory_of(path) + "/." + base_name_of(path) + ".kov-";
        for (const std::uint8_t r : random) { name += letters[r % letters.size()]; }
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temp = name;
        } else if (errno != EEXIST) {
            return unsaved(errno);
        }
    }
    return report_commit(commit_synced_temp(temp, path), temp, path);
}

bool write_scratch_file(const std::string& path, std::span<const std::uint8_t> bytes) {
    const owned_fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    return fd.get() >= 0 && write_all_at(fd.get(), 0, bytes);
}

bool write_all_at(int fd, std::size_t start, std::span<const std::uint8_t> bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(start + done));
        if (n < 0 && errno == EINTR) { continue; }
        if (n <= 0) {
            if (n == 0) { errno = EIO; }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool read_all_at(int fd, std::size_t start, std::span<std::uint8_t> into) {
    for (std::size_t done = 0; done < into.size();) {
        const ssize_t n = ::pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(start + done));
        if (n < 0 && errno == EINTR) { continue; }
        if (n <= 0) {
            if (n == 0) { errno = EIO; }  // cut short by another program
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool finish_interrupted_save(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) { return true; }
    const std::string journal = save_journal_of(path, info);
    struct stat kept {};
    if (::lstat(journal.c_str(), &kept) != 0) { return true; }
    note_held_names_changed();
    // The journal is complete once it has its name: it is the disc to keep.
    const auto bytes = S_ISREG(kept.st_mode) ? read_whole_file(journal) : std::nullopt;
    const owned_fd fd(bytes ? ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC) : -1);
    if (fd.get() < 0 || !write_all_at_start(fd.get(), *bytes)) {
        report("The disc image " + path + " was only partly saved by an earlier run, and the rest (kept in " +
               journal + ") cannot be written into it (" + std::strerror(errno) + ").\n");
        return false;
    }
    ::unlink(journal.c_str());
    sync_directory(path);
    return true;
}

std::string image_target(const std::string& path, bool& read_only) {
    read_only = false;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        std::vector<char> real(PATH_MAX + 1, '\0');
        struct stat there {};
        if (::realpath(path.c_str(), real.data()) != nullptr && ::stat(real.data(), &there) == 0 &&
            there.st_dev == info.st_dev && there.st_ino == info.st_ino) {
            return std::string(real.data());
        }
        read_only = true;  // reachable, but under no name a save could replace
        return path;
    }
    // Not there yet: a link's target is where the new disc is made.
    std::string name = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::vector<char> target(PATH_MAX + 1, '\0');
        const ssize_t n = ::readlink(name.c_str(), target.data(), PATH_MAX);
        if (n <= 0) { break; }
        const std::string text(target.data(), static_cast<std::size_t>(n));
        name = text.front() == '/' ? text : directory_of(name) + "/" + text;
    }
    return name;
}

std::optional<std::vector<std::uint8_t>> read_stream_once(const std::string& path, std::string& why) {
    // Opened without waiting: a FIFO nobody writes to reads as empty at once
    // instead of holding the run until someone does.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    const owned_fd owner(fd);
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 65536> chunk{};
    // The descriptor stays non-blocking: a slow pipe is waited on in poll,
    // which a stop signal always ends (one that came just before it too).
    for (;;) {
        if (run_interrupted()) {
            why = std::strerror(EINTR);
            return std::nullopt;
        }
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        // A slow pipe can keep the run here for long: a screen taken back
        // after a stop is drawn now rather than when the disc has been read.
        terminal_redraw_if_continued();
        if (n < 0 && errno == EINTR) { continue; }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{fd, POLLIN, 0};
            (void)poll_unless_stopped(&ready, 1, -1);
            continue;
        }
        if (n < 0) {
            why = std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) { break; }
        if (static_cast<std::size_t>(n) > largest_disc_image - bytes.size()) {
            why = "it gives more than any disc image holds, over " + std::to_string(largest_disc_image >> 20) + " MB";
            return std::nullopt;
        }
        // Grown by doubling, never past the largest disc image.
        if (bytes.size() + static_cast<std::size_t>(n) > bytes.capacity()) {
            bytes.reserve(std::min(std::max(bytes.capacity() * 2, bytes.size() + static_cast<std::size_t>(n)),
                                   largest_disc_image));
        }
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    }
    return bytes;
}

memory_file::memory_file(const std::vector<std::uint8_t>& bytes) : fd_(::memfd_create("kov-disc", MFD_CLOEXEC)) {
    std::size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) { continue; }
        if (n <= 0) {
            ::close(fd_);
            fd_ = -1;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
}

memory_file::~memory_file() {
    if (fd_ >= 0) { ::close(fd_); }
}

std::string memory_file::path() const { return fd_ < 0 ? std::string{} : "/proc/self/fd/" + std::to_string(fd_); }

namespace {

// The names of shown_as, in the order they were given.
std::vector<std::pair<std::string, std::string>>& shown_names() {
    static std::vector<std::pair<std::string, std::string>> names;
    return names;
}

}  // namespace

shown_as::shown_as(std::string file, std::string shown) : file_(file) {
    shown_names().emplace_back(std::move(file), std::move(shown));
}

shown_as::~shown_as() {
    auto& names = shown_names();
    const auto last = std::find_if(names.rbegin(), names.rend(), [&](const auto& n) { return n.first == file_; });
    if (last != names.rend()) { names.erase(std::next(last).base()); }
}

void report(const std::string& text) {
    std::string shown = text;
    for (const auto& [file, name] : shown_names()) {
        for (std::size_t at = shown.find(file); at != std::string::npos; at = shown.find(file, at + name.size())) {
            shown.replace(at, file.size(), name);
        }
    }
    if (console_on_screen()) {
        console_write(shown);
    } else {
        error_write(shown);
    }
}

std::size_t bytes_of(int size_code) { return std::size_t{128} << std::clamp(size_code, 0, 7); }

std::uint16_t get_le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

bool starts_with(const std::vector<std::uint8_t>& bytes, std::string_view magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

}  // namespace kov::disc_media
