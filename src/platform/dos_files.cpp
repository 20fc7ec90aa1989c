// DOS file services on host files: handles, open and create, read, write,
// seek, delete, rename, the read-only attribute.
//
// The read-only attribute is a host file without write permission bits. DOS
// refuses to write, truncate or delete such a file whoever runs the program,
// so the refusal is made here and not left to the host's permission check
// (which lets root through).
#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/dos_drives.h"

namespace kov {

using namespace dos_internal;

namespace {

constexpr dos_handle first_handle = 5;  // 0..4 are the standard devices
constexpr std::size_t handle_count = 250;

// Slot i holds the host descriptor of handle i + 5, and -1 marks a free slot. The size never
// changes, so the handles given out run from 5 to 254.
std::vector<int>& handle_table() {
    static std::vector<int> table(handle_count, -1);
    return table;
}

// Gives -1 for a standard device, a number beyond the table and a slot that is free; the callers
// turn that into invalid_handle.
int host_fd(dos_handle h) {
    if (h < first_handle) { return -1; }
    const auto index = static_cast<std::size_t>(h - first_handle);
    return index < handle_table().size() ? handle_table()[index] : -1;
}

// Takes over the descriptor and gives it the lowest free slot. When the table is full the
// descriptor is closed here, so the caller has nothing to release on failure.
dos_handle take_handle(int fd) {
    auto& table = handle_table();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i] < 0) {
            table[i] = fd;
            return first_handle + static_cast<dos_handle>(i);
        }
    }
    ::close(fd);
    return fail(dos_error::too_many_open_files);
}

// One write bit for anybody is enough to make a file writable: 0444 and 0555 are read-only, 0464
// is not.
bool is_readonly(unsigned mode) { return (mode & 0222) == 0; }

// Resolves a path that must name an existing file (not a directory).
dos_error existing_file(std::string_view path, host_path& target) {
    // The error is handed back and not recorded here; the callers pass it to fail(). A directory
    // counts as access denied, not as a missing file.
    if (const dos_error e = resolve(path, target); e != dos_error::none) { return e; }
    if (!target.exists) { return dos_error::file_not_found; }
    if (target.is_directory) { return dos_error::access_denied; }
    return dos_error::none;
}

// A host failure of a call that writes: a read-only host medium is DOS's
// write-protected disc, which raises the critical error.
int fail_write(int error_number) {
    // The number comes in as an argument, so whatever the critical error does to errno cannot
    // change the code returned.
    if (error_number == EROFS) { raise_critical(critical_write_protect); }
    return fail(error_from_errno(error_number));
}

// Makes a rename in the file's directory last across a crash.
void sync_directory_of(const std::string& host) {
    if (!machine().durable) { return; }
    const auto slash = host.rfind('/');
    // A file directly under the root has its only slash at position 0, where the cut would leave
    // an empty name: "/a" gives "/", "/srv/a" gives "/srv".
    const std::string dir = slash == 0 ? "/" : host.substr(0, slash);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failures are ignored: the rename has already taken place and cannot be reported as undone.
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

dos_handle open_host(const std::string& host, int flags) {
    // The mode matters only with O_CREAT, and the host takes the umask off it. O_CLOEXEC keeps the
    // descriptor out of programs started later.
    const int fd = ::open(host.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) { return fail_write(errno); }
    return take_handle(fd);
}

// Copies a file's bytes into a new file; for hosts that cannot link.
int copy_file_exclusive(const std::string& from, const std::string& to, mode_t mode) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) { return fail(error_from_errno(errno)); }
    // O_EXCL refuses a name that exists, so the unlink on failure can only remove the file made
    // here. Until the copy is complete, only the owner has access to it.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        // Closing the other descriptor may overwrite errno, so it is kept first.
        const int saved = errno;
        ::close(in);
        return fail_write(saved);
    }
    std::vector<char> buffer(65536);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) { continue; }
        // Zero is the end of the file and a success; a negative count is a read error. Both end
        // the loop.
        if (n <= 0) { ok = n == 0; break; }
        // The host may take fewer bytes than offered, so the rest of the block is offered again
        // from `done`.
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) { continue; }
            if (w <= 0) { ok = false; break; }
            done += w;
        }
        if (!ok) { break; }
    }
    // The final mode comes last and through the open descriptor, which stays writable even when
    // the source was read-only. Each step runs only if those before it succeeded.
    ok = ok && (!machine().durable || ::fsync(out) == 0) && ::fchmod(out, mode & 07777) == 0;
    ::close(in);
    // Some hosts report a failed write only at the close, so this result decides too whether the
    // copy is kept.
    if (::close(out) != 0) { ok = false; }
    if (!ok) {
        ::unlink(to.c_str());
        return fail(dos_error::general_failure);
    }
    return 0;
}

}  // namespace

namespace dos_internal {
// Every slot goes back to -1, so a second call closes nothing, and an old handle is invalid until
// its slot is given out again.
void close_all_handles() {
    for (int& fd : handle_table()) {
        if (fd >= 0) { ::close(fd); }
        fd = -1;
    }
}
}  // namespace dos_internal

dos_error dos_last_error() { return state().last_error; }

dos_handle dos_open(std::string_view path, open_mode mode) {
    host_path target;
    if (const dos_error e = existing_file(path, target); e != dos_error::none) { return fail(e); }
    int flags = O_RDONLY;
    if (mode == open_mode::write) { flags = O_WRONLY; }
    if (mode == open_mode::read_write) { flags = O_RDWR; }
    // A read-only file can still be opened for reading; only the two writing modes are refused.
    if (mode != open_mode::read && is_readonly(target.mode)) { return fail(dos_error::access_denied); }
    return open_host(target.host, flags);
}

dos_handle dos_create(std::string_view path) {
    host_path target;
    if (const dos_error e = resolve(path, target); e != dos_error::none) { return fail(e); }
    if (target.exists) {
        if (target.is_directory) { return fail(dos_error::access_denied); }
        if (is_readonly(target.mode)) { return fail(dos_error::access_denied); }
    }
    // Without O_EXCL an existing file is emptied in place and keeps its permission bits; a missing
    // one is made.
    return open_host(target.host, O_RDWR | O_CREAT | O_TRUNC);
}

dos_handle dos_create_new(std::string_view path) {
    host_path target;
    if (const dos_error e = resolve(path, target); e != dos_error::none) { return fail(e); }
    if (target.exists) { return fail(dos_error::file_exists); }
    // O_EXCL makes the host check again: a file that another process made after the lookup is not
    // opened or emptied, and the call fails.
    return open_host(target.host, O_RDWR | O_CREAT | O_EXCL);
}

long dos_read(dos_handle h, std::span<std::uint8_t> buffer) {
    const int fd = host_fd(h);
    if (fd < 0) { return fail(dos_error::invalid_handle); }
    std::size_t done = 0;
    // Keeps reading until the buffer is full, since the host may deliver less at a time. A short
    // count therefore means the end of the file, or an error after some bytes had come.
    while (done < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
        if (n < 0 && errno == EINTR) { continue; }
        if (n < 0) {
            // The bytes already read are returned first; an error that lasts shows on the next
            // call.
            if (done > 0) { break; }
            // The slot held a descriptor, so EBADF here means a handle opened for writing only.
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
            // Reached only when nothing was written. EBADF means a handle opened for reading only.
            return errno == EBADF ? fail(dos_error::access_denied) : fail_write(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    // The caller must compare the count with the size of the data: a short write ends here without
    // passing through fail().
    return static_cast<long>(done);
}

long dos_seek(dos_handle h, long offset, int whence) {
    const int fd = host_fd(h);
    if (fd < 0) { return fail(dos_error::invalid_handle); }
    // 0 counts from the start, 1 from the current position and 2 from the end; other values are
    // refused before the host is asked.
    int host_whence = SEEK_SET;
    if (whence == 1) { host_whence = SEEK_CUR; }
    else if (whence == 2) { host_whence = SEEK_END; }
    else if (whence != 0) { return fail(dos_error::invalid_function); }
    const off_t position = ::lseek(fd, static_cast<off_t>(offset), host_whence);
    // A position before the start of the file ends here. One past the end is accepted by lseek and
    // leaves the size as it is.
    if (position < 0) { return fail(dos_error::invalid_function); }
    return static_cast<long>(position);
}

int dos_close(dos_handle h) {
    const int fd = host_fd(h);
    if (fd < 0) { return fail(dos_error::invalid_handle); }
    // The slot is freed before the close, because the descriptor must not be used again even if
    // the close reports an error. The handle is gone whatever this function returns.
    handle_table()[static_cast<std::size_t>(h - first_handle)] = -1;
    if (::close(fd) != 0 && errno != EINTR) { return fail_write(errno); }
    return 0;
}

int dos_commit(dos_handle h) {
    const int fd = host_fd(h);
    if (fd < 0) { return fail(dos_error::invalid_handle); }
    if (!machine().durable) { return 0; }
    // EINVAL comes from a descriptor that cannot be synced, such as a pipe, and counts as done.
    if (::fsync(fd) != 0 && errno != EINVAL) { return fail_write(errno); }
    return 0;
}

int dos_delete(std::string_view path) {
    host_path target;
    if (const dos_error e = existing_file(path, target); e != dos_error::none) { return fail(e); }
    // The host's unlink looks at the directory's permissions and not the file's, so without this
    // test a read-only file would be deleted.
    if (is_readonly(target.mode)) { return fail(dos_error::access_denied); }
    if (::unlink(target.host.c_str()) != 0) { return fail_write(errno); }
    return 0;
}

int dos_rename(std::string_view from, std::string_view to) {
    host_path source;
    if (const dos_error e = existing_file(from, source); e != dos_error::none) { return fail(e); }
    host_path target;
    if (const dos_error e = resolve(to, target); e != dos_error::none) { return fail(e); }
    // DOS never replaces a name that exists; a rename to another drive is refused.
    if (target.exists || target.drive != source.drive) { return fail(dos_error::access_denied); }
    // Checks for the new name and renames in one step. A file that appears there after the lookup
    // gives EEXIST instead of being lost.
    if (::renameat2(AT_FDCWD, source.host.c_str(), AT_FDCWD, target.host.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // EINVAL and ENOSYS say that the host lacks this kind of rename and lead on to the link below;
    // other errors are final.
    if (errno != EINVAL && errno != ENOSYS) {
        return errno == EEXIST ? fail(dos_error::access_denied) : fail_write(errno);
    }
    // The host file system cannot rename without replacing: link, then unlink.
    if (::link(source.host.c_str(), target.host.c_str()) != 0) {
        return errno == EEXIST ? fail(dos_error::access_denied) : fail_write(errno);
    }
    if (::unlink(source.host.c_str()) != 0) {
        // The file has both names at this point. Removing the new one brings back the state before
        // the call, and the first error is kept across it.
        const int saved = errno;
        ::unlink(target.host.c_str());
        return fail_write(saved);
    }
    return 0;
}

// Unlike dos_rename, this accepts a target that exists. The host's rename swaps it in one step, so
// whoever opens the name finds either the old file or the new one, never a gap.
int dos_replace(std::string_view from, std::string_view to) {
    host_path source;
    if (const dos_error e = existing_file(from, source); e != dos_error::none) { return fail(e); }
    host_path target;
    if (const dos_error e = resolve(to, target); e != dos_error::none) { return fail(e); }
    if (target.drive != source.drive) { return fail(dos_error::access_denied); }
    if (target.exists) {
        if (target.is_directory) { return fail(dos_error::access_denied); }
        // The host's rename would replace a read-only file without asking, as it needs write
        // permission only on the directory.
        if (is_readonly(target.mode)) { return fail(dos_error::access_denied); }
    }
    if (::rename(source.host.c_str(), target.host.c_str()) != 0) { return fail_write(errno); }
    // Comes after the rename, since it is the changed directory entry that has to reach the disc.
    sync_directory_of(target.host);
    return 0;
}

int dos_link(std::string_view existing, std::string_view alias) {
    host_path source;
    if (const dos_error e = existing_file(existing, source); e != dos_error::none) { return fail(e); }
    host_path target;
    if (const dos_error e = resolve(alias, target); e != dos_error::none) { return fail(e); }
    if (target.exists || target.drive != source.drive) { return fail(dos_error::access_denied); }
    if (::link(source.host.c_str(), target.host.c_str()) == 0) { return 0; }
    if (errno == EEXIST) { return fail(dos_error::access_denied); }
    // These four mean that no link can be made here: not supported or not permitted, another file
    // system, or too many links on the file. Other errors are reported.
    if (errno != EPERM && errno != EXDEV && errno != EOPNOTSUPP && errno != EMLINK) { return fail_write(errno); }
    // The alias is then a separate file with the same bytes and mode; later writes to one do not
    // show in the other, as they would with a link.
    return copy_file_exclusive(source.host, target.host, source.mode);
}

// A directory counts as existing. Each false answer also records its reason through fail(), so a
// failed lookup can be told from a missing file.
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

// Three outcomes: 1 for read-only, 0 for writable, or what fail() returns. Callers must not take
// every nonzero result as a yes.
int dos_get_readonly(std::string_view path) {
    host_path target;
    if (const dos_error e = resolve(path, target); e != dos_error::none) { return fail(e); }
    if (!target.exists) { return fail(dos_error::file_not_found); }
    return is_readonly(target.mode) ? 1 : 0;
}

namespace {

// The permission bits of a file with the read-only attribute set or cleared.
mode_t readonly_mode(unsigned mode, bool readonly) {
    // Drops the file type bits that st_mode carries. Setting the attribute turns 0644 into 0444;
    // clearing it turns 0444 into 0644 under a mask of 0022, and into 0664 under 0002.
    auto bits = static_cast<mode_t>(mode & 07777);
    if (readonly) { return bits & static_cast<mode_t>(~0222); }
    // Writable as a new file would be: the owner always, others by the umask.
    return bits | static_cast<mode_t>(0200 | (0222 & ~state().file_mode_mask));
}

}  // namespace

int dos_set_readonly(std::string_view path, bool readonly) {
    host_path target;
    if (const dos_error e = resolve(path, target); e != dos_error::none) { return fail(e); }
    if (!target.exists) { return fail(dos_error::file_not_found); }
    if (::chmod(target.host.c_str(), readonly_mode(target.mode, readonly)) != 0) { return fail_write(errno); }
    return 0;
}

// The host checks permission when a file is opened, so a handle open for writing can still write
// after its file is made read-only.
int dos_set_handle_readonly(dos_handle h, bool readonly) {
    const int fd = host_fd(h);
    if (fd < 0) { return fail(dos_error::invalid_handle); }
    struct stat info {};
    if (::fstat(fd, &info) != 0) { return fail(error_from_errno(errno)); }
    if (::fchmod(fd, readonly_mode(info.st_mode, readonly)) != 0) { return fail_write(errno); }
    return 0;
}

}  // namespace kov
