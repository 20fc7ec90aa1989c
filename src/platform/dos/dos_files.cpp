// DOS file services on host files: handles, open and create, read, write,
// seek, delete, rename, the read-only attribute.
//
// The read-only attribute is a host file without write permission bits. DOS
// refuses to write, truncate or delete such a file whoever runs the program,
// so the refusal is made here and not left to the host's permission check
// (which lets root through).
//
// Only regular files are DOS files: a FIFO, socket or device under a DOS name
// is refused like a file that cannot be accessed, and is never opened in a way
// that could wait. Nothing is written, truncated or made read-only through a
// symbolic link: a link may be read (when it stays inside its drive), deleted
// or renamed as a name, but a call that would change its target fails with
// access_denied.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/dos.h"
#include "platform/dos/dir_names.h"
#include "platform/dos/dos_drives.h"
#include "platform/dos/injected_faults.h"
#include "platform/host/owned_fd.h"
#include "platform/host/bytes_written.h"

namespace kov {

using namespace dos_internal;

namespace {

constexpr dos_handle first_handle = 5;  // 0..4 are the standard devices
constexpr std::size_t handle_count = 250;

struct open_file {
    int fd = -1;
    bool through_link = false;  // opened (for reading) by way of a symbolic link
    std::string host;           // the host path it was opened under, for messages
};

std::vector<open_file>& handle_table() {
    static std::vector<open_file> table(handle_count);
    return table;
}

open_file* handle_entry(dos_handle h) {
    if (h < first_handle) { return nullptr; }
    const auto index = static_cast<std::size_t>(h - first_handle);
    if (index >= handle_table().size() || handle_table()[index].fd < 0) { return nullptr; }
    return &handle_table()[index];
}

int host_fd(dos_handle h) {
    const open_file* entry = handle_entry(h);
    return entry != nullptr ? entry->fd : -1;
}

dos_handle take_handle(int fd, bool through_link, const std::string& host) {
    auto& table = handle_table();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].fd < 0) {
            table[i] = {fd, through_link, host};
            return first_handle + static_cast<dos_handle>(i);
        }
    }
    ::close(fd);
    return fail(dos_error::too_many_open_files);
}

bool is_readonly(unsigned mode) { return (mode & 0222) == 0; }

// Resolves a path that must name an existing regular file (links followed).
dos_error existing_file(std::string_view path, host_path& target) {
    if (const dos_error e = resolve(path, target); e != dos_error::none) { return e; }
    if (!target.exists) { return dos_error::file_not_found; }
    if (!S_ISREG(target.mode)) { return dos_error::access_denied; }
    return dos_error::none;
}

// What a call that writes a file refuses in an existing name: a directory,
// a FIFO, socket or device, a symbolic link, a read-only file.
bool refuses_writing(const host_path& target) {
    return target.exists && (!S_ISREG(target.mode) || target.is_link || is_readonly(target.mode));
}

// A host failure of a call that writes: a read-only host medium is DOS's
// write-protected disc, which raises the critical error.
int fail_write(int error_number) {
    if (error_number == EROFS) { raise_critical(critical_write_protect); }
    return fail(error_from_errno(error_number));
}

// Makes a rename in the file's directory last across a crash.
void sync_directory_of(const std::string& host) {
    if (!machine().durable) { return; }
    const auto slash = host.rfind('/');
    const std::string dir = slash == 0 ? "/" : host.substr(0, slash);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Opens a host file that must be a regular file; -1 with errno set (EACCES
// for any other kind). O_NONBLOCK keeps a FIFO or device that has taken the
// name from making the open wait for a partner. It may stay set: it changes
// nothing for a regular file. A file made by O_CREAT | O_EXCL is a new
// regular file (the open fails on any name that exists, links and FIFOs
// included), so only an open of an existing name needs the look.
int open_regular(const std::string& host, int flags, mode_t create_mode = 0666) {
    const int fd = ::open(host.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, create_mode);
    if (fd < 0) { return -1; }
    if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) { return fd; }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

dos_handle open_host(const std::string& host, int flags, bool through_link = false, mode_t create_mode = 0666) {
    const int fd = open_regular(host, flags, create_mode);
    if (fd < 0) {
        // O_NOFOLLOW met a link that took the name since it was resolved.
        if (errno == ELOOP && (flags & O_NOFOLLOW) != 0) { return fail(dos_error::access_denied); }
        return fail_write(errno);
    }
    return take_handle(fd, through_link, host);
}

// Copies a file's bytes into a new file; for hosts that cannot link.
int copy_file_exclusive(const std::string& from, const std::string& to, mode_t mode) {
    const int in = open_regular(from, O_RDONLY);
    if (in < 0) { return fail(error_from_errno(errno)); }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int saved = errno;
        ::close(in);
        return fail_write(saved);
    }
    std::vector<char> buffer(65536);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) { continue; }
        if (n <= 0) { ok = n == 0; break; }
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) { continue; }
            if (w <= 0) { ok = false; break; }
            done += w;
        }
        if (!ok) { break; }
    }
    ok = ok && (!machine().durable || ::fsync(out) == 0) && ::fchmod(out, mode & 07777) == 0;
    ::close(in);
    if (::close(out) != 0) { ok = false; }
    if (!ok) {
        ::unlink(to.c_str());
        return fail(dos_error::general_failure);
    }
    return 0;
}

}  // namespace

namespace dos_internal {
void close_all_handles() {
    for (open_file& entry : handle_table()) {
        if (entry.fd >= 0) { ::close(entry.fd); }
        entry = {};
    }
}
}  // namespace dos_internal

dos_error dos_last_error() { return state().last_error; }

dos_handle dos_open(std::string_view path, open_mode mode) {
    host_path target;
    if (const dos_error e = existing_file(path, target); e != dos_error::none) { return fail(e); }
    if (mode == open_mode::read) { return open_host(target.host, O_RDONLY, target.is_link); }
    if (refuses_writing(target)) { return fail(dos_error::access_denied); }
    return open_host(target.host, (mode == open_mode::write ? O_WRONLY : O_RDWR) | O_NOFOLLOW);
}

dos_handle dos_open_unlinked(std::string_view path, bool& is_link) {
    is_link = false;
    host_path target;
    const dos_error e = resolve(path, target);
    // A link leading out of its drive is refused by the lookup before it
    // says what the name is: then the name itself is looked at.
    struct stat own {};
    const bool looked_up = e == dos_error::none && !target.is_link;
    if (!looked_up && !target.host.empty() && ::lstat(target.host.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
        is_link = true;
        return fail(dos_error::access_denied);
    }
    if (e != dos_error::none) { return fail(e); }
    if (!target.exists) { return fail(dos_error::file_not_found); }
    if (!S_ISREG(target.mode)) { return fail(dos_error::access_denied); }
    // A link that takes the name after the look is refused by the open.
    const dos_handle h = open_host(target.host, O_RDONLY | O_NOFOLLOW);
    if (h < 0 && ::lstat(target.host.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) { is_link = true; }
    return h;
}

dos_handle dos_create(std::string_view path) {
    host_path target;
    if (const dos_error e = resolve(path, target); e != dos_error::none) { return fail(e); }
    if (refuses_writing(target)) { return fail(dos_error::access_denied); }
    // A name that is not there is made new (O_EXCL): an open that fails
    // after the kernel made it would leave an empty file behind, and a file
    // another program puts there meanwhile is not cut short.
    const int how = target.exists ? O_TRUNC : O_EXCL;
    const dos_handle h = open_host(target.host, O_RDWR | O_CREAT | how | O_NOFOLLOW);
    if (h >= 0) { note_name_made(target.host); }
    return h;
}

dos_handle dos_create_scratch() {
    const int fd = ::memfd_create("kov-scratch", MFD_CLOEXEC);
    if (fd < 0) { return fail(error_from_errno(errno)); }
    return take_handle(fd, false, std::string());
}

dos_handle dos_create_new(std::string_view path, bool read_only) {
    host_path target;
    if (const dos_error e = resolve(path, target, true); e != dos_error::none) { return fail(e); }
    if (target.exists) { return fail(dos_error::file_exists); }
    // The mode of a new file applies to later opens only: this one writes.
    const dos_handle h = open_host(target.host, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, false, read_only ? 0444 : 0666);
    if (h >= 0) { note_name_made(target.host); }
    return h;
}

long dos_read(dos_handle h, std::span<std::uint8_t> buffer) {
    const int fd = host_fd(h);
    if (fd < 0) { return fail(dos_error::invalid_handle); }
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = host_read(fd, buffer.data() + done, buffer.size() - done);
        if (n < 0 && errno == EINTR) { continue; }
        if (n < 0) {
            if (done > 0) { break; }
            return fail(errno == EBADF ? dos_error::access_denied : error_from_errno(errno));
        }
        if (n == 0) { break; }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

long dos_write(dos_handle h, std::span<const std::uint8_t> data) {
    const int fd = host_fd(h);
    if (fd < 0) { return fail(dos_error::invalid_handle); }
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) { continue; }
        if (n < 0) {
            // A full disc is a short count in DOS, not an error.
            if (errno == ENOSPC || errno == EFBIG || done > 0) { break; }
            return errno == EBADF ? fail(dos_error::access_denied) : fail_write(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    note_bytes_written(done);
    return static_cast<long>(done);
}

long dos_seek(dos_handle h, long offset, int whence) {
    const int fd = host_fd(h);
    if (fd < 0) { return fail(dos_error::invalid_handle); }
    int host_whence = SEEK_SET;
    if (whence == 1) { host_whence = SEEK_CUR; }
    else if (whence == 2) { host_whence = SEEK_END; }
    else if (whence != 0) { return fail(dos_error::invalid_function); }
    const off_t position = ::lseek(fd, static_cast<off_t>(offset), host_whence);
    if (position < 0) { return fail(dos_error::invalid_function); }
    return static_cast<long>(position);
}

int dos_close(dos_handle h) {
    const int fd = host_fd(h);
    if (fd < 0) { return fail(dos_error::invalid_handle); }
    handle_table()[static_cast<std::size_t>(h - first_handle)] = {};
    if (::close(fd) != 0 && errno != EINTR) { return fail_write(errno); }
    return 0;
}

int dos_commit(dos_handle h) {
    const int fd = host_fd(h);
    if (fd < 0) { return fail(dos_error::invalid_handle); }
    if (!machine().durable) { return 0; }
    if (::fsync(fd) != 0 && errno != EINVAL) { return fail_write(errno); }
    return 0;
}

namespace {

// Opens the directory a DOS path names, for a flush; -1 after fail().
int open_directory_for_flush(std::string_view path) {
    host_path target;
    if (const dos_error e = resolve(path, target); e != dos_error::none) { return fail(e); }
    if (!target.exists) { return fail(dos_error::path_not_found); }
    if (!S_ISDIR(target.mode)) { return fail(dos_error::access_denied); }
    const int fd = ::open(target.host.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) { return fail(error_from_errno(errno)); }
    return fd;
}

}  // namespace

int dos_commit_directory(std::string_view path) {
    if (!machine().durable) { return 0; }
    const int fd = open_directory_for_flush(path);
    if (fd < 0) { return -1; }
    // Some file systems cannot flush a directory (EINVAL): nothing to wait for.
    const bool flushed = ::fsync(fd) == 0 || errno == EINVAL;
    const int saved = errno;
    ::close(fd);
    return flushed ? 0 : fail_write(saved);
}

int dos_commit_drive(std::string_view path) {
    if (!machine().durable) { return 0; }
    const int fd = open_directory_for_flush(path);
    if (fd < 0) { return -1; }
    const bool flushed = ::syncfs(fd) == 0;
    const int saved = errno;
    ::close(fd);
    return flushed ? 0 : fail_write(saved);
}

std::string dos_directory_of(std::string_view path) {
    const auto cut = path.find_last_of("\\/:");
    return cut == std::string_view::npos ? std::string{} : std::string(path.substr(0, cut + 1));
}

int dos_make_directory(std::string_view path) {
    host_path target;
    if (const dos_error e = resolve(path, target, true); e != dos_error::none) { return fail(e); }
    if (target.exists) { return fail(dos_error::access_denied); }
    if (::mkdir(target.host.c_str(), 0777) != 0) { return fail(error_from_errno(errno)); }
    note_name_made(target.host);
    sync_directory_of(target.host);
    return 0;
}

int dos_delete(std::string_view path) {
    host_path target;
    if (const dos_error e = existing_file(path, target); e != dos_error::none) { return fail(e); }
    if (is_readonly(target.mode)) { return fail(dos_error::access_denied); }
    if (::unlink(target.host.c_str()) != 0) { return fail_write(errno); }
    note_name_removed(target.host);
    return 0;
}

namespace {

void note_renamed(const host_path& source, const host_path& target) {
    note_name_removed(source.host);
    note_name_made(target.host);
}

}  // namespace

int dos_rename(std::string_view from, std::string_view to) {
    host_path source;
    if (const dos_error e = existing_file(from, source); e != dos_error::none) { return fail(e); }
    host_path target;
    if (const dos_error e = resolve(to, target); e != dos_error::none) { return fail(e); }
    // DOS never replaces a name that exists; a rename to another drive is refused.
    if (target.exists || target.drive != source.drive) { return fail(dos_error::access_denied); }
    if (::renameat2(AT_FDCWD, source.host.c_str(), AT_FDCWD, target.host.c_str(), RENAME_NOREPLACE) == 0) {
        note_renamed(source, target);
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno == EEXIST ? fail(dos_error::access_denied) : fail_write(errno);
    }
    // The host file system cannot rename without replacing: link, then unlink.
    if (::link(source.host.c_str(), target.host.c_str()) != 0) {
        return errno == EEXIST ? fail(dos_error::access_denied) : fail_write(errno);
    }
    if (::unlink(source.host.c_str()) != 0) {
        const int saved = errno;
        ::unlink(target.host.c_str());
        return fail_write(saved);
    }
    note_renamed(source, target);
    return 0;
}

namespace {

// A file that replaces another by rename (a new KOVYUF.DIR, a data file)
// gets the owner and group of the one it replaces, and its mode but for the
// write bits, which are the read-only attribute and the caller's to set: a
// run by root leaves a user's files the user's, readable by whom they were.
// Where the run may not give the file away (not root) it stays its own.
int take_place_of(const host_path& source, const host_path& target) {
    struct stat old {};
    if (::stat(target.host.c_str(), &old) != 0) { return 0; }  // gone meanwhile: nothing to keep
    const owned_fd fd(::open(source.host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat now {};
    if (fd.get() < 0 || ::fstat(fd.get(), &now) != 0 || !S_ISREG(now.st_mode)) {
        return errno == ELOOP || fd.get() >= 0 ? fail(dos_error::access_denied) : fail_write(errno);
    }
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd.get(), old.st_uid, old.st_gid) != 0 &&
        errno != EPERM) {
        return fail_write(errno);
    }
    const auto mode = static_cast<mode_t>((old.st_mode & 0555) | (now.st_mode & 0222));
    if ((now.st_mode & 07777) != mode && ::fchmod(fd.get(), mode) != 0) { return fail_write(errno); }
    // The new owner and mode reach the disc with the file, before its rename.
    const bool changed = now.st_uid != old.st_uid || now.st_gid != old.st_gid || (now.st_mode & 07777) != mode;
    if (changed && machine().durable && ::fsync(fd.get()) != 0) { return fail_write(errno); }
    return 0;
}

}  // namespace

int dos_replace(std::string_view from, std::string_view to) {
    host_path source;
    if (const dos_error e = existing_file(from, source); e != dos_error::none) { return fail(e); }
    host_path target;
    if (const dos_error e = resolve(to, target); e != dos_error::none) { return fail(e); }
    if (target.drive != source.drive) { return fail(dos_error::access_denied); }
    // A link in the way is replaced itself (rename never follows it), but only
    // where its target is not read-only, as with a delete.
    if (target.exists && (!S_ISREG(target.mode) || is_readonly(target.mode))) {
        return fail(dos_error::access_denied);
    }
    if (target.exists && take_place_of(source, target) != 0) { return -1; }
    if (::rename(source.host.c_str(), target.host.c_str()) != 0) { return fail_write(errno); }
    note_renamed(source, target);
    sync_directory_of(target.host);
    return 0;
}

int dos_link(std::string_view existing, std::string_view alias) {
    host_path source;
    if (const dos_error e = existing_file(existing, source); e != dos_error::none) { return fail(e); }
    host_path target;
    if (const dos_error e = resolve(alias, target); e != dos_error::none) { return fail(e); }
    if (target.exists || target.drive != source.drive) { return fail(dos_error::access_denied); }
    if (::link(source.host.c_str(), target.host.c_str()) == 0) {
        note_name_made(target.host);
        return 0;
    }
    if (errno == EEXIST) { return fail(dos_error::access_denied); }
    if (errno != EPERM && errno != EXDEV && errno != EOPNOTSUPP && errno != EMLINK) { return fail_write(errno); }
    const int copied = copy_file_exclusive(source.host, target.host, source.mode);
    if (copied == 0) { note_name_made(target.host); }
    return copied;
}

bool dos_exists(std::string_view path) {
    host_path target;
    const dos_error e = resolve(path, target);
    if (e != dos_error::none) {
        fail(e);
        return false;
    }
    if (!target.exists) {
        fail(dos_error::file_not_found);
        return false;
    }
    return true;
}

bool dos_is_link(std::string_view path) {
    host_path target;
    return resolve(path, target) == dos_error::none && target.exists && target.is_link;
}

int dos_get_readonly(std::string_view path) {
    host_path target;
    if (const dos_error e = resolve(path, target); e != dos_error::none) { return fail(e); }
    if (!target.exists) { return fail(dos_error::file_not_found); }
    return is_readonly(target.mode) ? 1 : 0;
}

namespace {

// The permission bits of a file with the read-only attribute set or cleared.
mode_t readonly_mode(unsigned mode, bool readonly) {
    auto bits = static_cast<mode_t>(mode & 07777);
    if (readonly) { return bits & static_cast<mode_t>(~0222); }
    // Writable as a new file would be: the owner always, others by the umask.
    return bits | static_cast<mode_t>(0200 | (0222 & ~state().file_mode_mask));
}

// The first file of the operation left writable where it was to be made
// read-only (dos_take_readonly_failure).
std::string& readonly_failure() {
    static std::string text;
    return text;
}

// Notes that the existing file at `host` could not be made read-only. A
// read-only medium is a write-protected disc, which the operations report
// themselves; a file already read-only has lost nothing (`unchanged`).
void note_readonly_failure(const std::string& host, int error_number, bool unchanged = false) {
    if (error_number == EROFS || error_number == ENOENT || unchanged || !readonly_failure().empty()) { return; }
    readonly_failure() = "Cannot make " + host + " read-only (" + std::strerror(error_number) + ").\n";
}

}  // namespace

std::string dos_take_readonly_failure() { return std::exchange(readonly_failure(), std::string{}); }

namespace dos_internal {
void forget_readonly_failure() { readonly_failure().clear(); }
}  // namespace dos_internal

// chmod follows links, and Linux cannot change a link's own mode, so the name
// is pinned first with O_PATH | O_NOFOLLOW (which opens no FIFO or device and
// needs no permission), checked, and changed through the kernel's view of
// that handle.
int dos_set_readonly(std::string_view path, bool readonly) {
    host_path target;
    if (const dos_error e = resolve(path, target); e != dos_error::none) { return fail(e); }
    if (!target.exists) { return fail(dos_error::file_not_found); }
    if (target.is_link) { return fail(dos_error::access_denied); }
    const int fd = ::open(target.host.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (readonly) { note_readonly_failure(target.host, errno); }
        return fail(error_from_errno(errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        if (readonly) { note_readonly_failure(target.host, errno); }
        ::close(fd);
        return fail(dos_error::access_denied);
    }
    if (!(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
        ::close(fd);
        return fail(dos_error::access_denied);  // a link or a special file took the name
    }
    const std::string pinned = "/proc/self/fd/" + std::to_string(fd);
    const mode_t mode = readonly_mode(info.st_mode, readonly);
    int changed = ::chmod(pinned.c_str(), mode);
    // Without /proc, the name as just checked.
    if (changed != 0 && errno == ENOENT) { changed = ::chmod(target.host.c_str(), mode); }
    const int saved = errno;
    ::close(fd);
    if (changed != 0) {
        if (readonly) { note_readonly_failure(target.host, saved, (info.st_mode & 07777) == mode); }
        return fail_write(saved);
    }
    return 0;
}

int dos_set_handle_readonly(dos_handle h, bool readonly) {
    const open_file* entry = handle_entry(h);
    if (entry == nullptr) { return fail(dos_error::invalid_handle); }
    // A handle opened through a link would change the link's target.
    if (entry->through_link) { return fail(dos_error::access_denied); }
    struct stat info {};
    if (::fstat(entry->fd, &info) != 0) {
        if (readonly) { note_readonly_failure(entry->host, errno); }
        return fail(error_from_errno(errno));
    }
    const mode_t mode = readonly_mode(info.st_mode, readonly);
    if (::fchmod(entry->fd, mode) != 0) {
        if (readonly) { note_readonly_failure(entry->host, errno, (info.st_mode & 07777) == mode); }
        return fail_write(errno);
    }
    return 0;
}

namespace {

// The host names of standard output itself.
bool names_standard_output(std::string_view path) {
    if (path == "-") { return true; }
    host_path target;
    if (resolve(path, target) != dos_error::none || !target.exists) { return false; }
    return target.host == "/dev/stdout" || target.host == "/dev/fd/1" || target.host == "/proc/self/fd/1";
}

bool is_stream_mode(unsigned mode) { return S_ISCHR(mode) || S_ISFIFO(mode); }

}  // namespace

bool dos_is_stream(std::string_view path) {
    if (names_standard_output(path)) { return true; }
    host_path target;
    return resolve(path, target) == dos_error::none && target.exists && is_stream_mode(target.mode);
}

dos_handle dos_open_stream(std::string_view path) {
    if (names_standard_output(path)) {
        const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) { return fail(error_from_errno(errno)); }
        return take_handle(fd, false, std::string());
    }
    host_path target;
    if (const dos_error e = resolve(path, target); e != dos_error::none) { return fail(e); }
    if (!target.exists) { return fail(dos_error::file_not_found); }
    if (!is_stream_mode(target.mode)) { return fail(dos_error::access_denied); }
    // O_NONBLOCK: a FIFO without a reader fails at once (ENXIO) instead of
    // holding the run; the writes that follow wait as any writer's do.
    const int fd = ::open(target.host.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) { return fail(errno == ENXIO ? dos_error::not_ready : error_from_errno(errno)); }
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || !is_stream_mode(info.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return fail(dos_error::access_denied);  // something else took the name
    }
    return take_handle(fd, false, target.host);
}

bool dos_is_standard_output(dos_handle h) {
    const int fd = host_fd(h);
    struct stat mine {};
    struct stat standard {};
    if (fd < 0 || ::fstat(fd, &mine) != 0 || ::fstat(STDOUT_FILENO, &standard) != 0) { return false; }
    return mine.st_dev == standard.st_dev && mine.st_ino == standard.st_ino && mine.st_rdev == standard.st_rdev;
}

}  // namespace kov
