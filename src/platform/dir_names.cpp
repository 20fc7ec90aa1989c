// The names of a host directory for case-blind lookups. Reading a large
// directory for every new name made a copy into it quadratic, so the listing
// of the directory read last is kept and brought up to date from the host's
// change notices (inotify) on it: every name made, removed or renamed there,
// by this program or any other, is applied before the listing is used again.
// Without notices the directory is read every time, as before.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos_drives.h"
#include "platform/injected_faults.h"

namespace kov::dos_internal {

namespace {

constexpr std::uint32_t watched_changes = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                          IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

struct kept_listing {
    int notices = -2;  // the inotify descriptor; -2 not yet made, -1 not available
    int watch = -1;    // the watch on `dir`, -1 when no listing is kept
    std::string dir;
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<std::string> names;
};

kept_listing& kept() {
    static kept_listing listing;
    return listing;
}

void drop(kept_listing& k) {
    if (k.watch >= 0) { ::inotify_rm_watch(k.notices, k.watch); }
    k.watch = -1;
    k.dir.clear();
    k.names.clear();
}

// Applies the queued notices to the listing; false when it can no longer be
// trusted (the directory went away or moved, or notices were lost).
bool apply_notices(kept_listing& k) {
    alignas(inotify_event) std::array<char, 8192> buffer{};
    bool trusted = true;
    for (;;) {
        const ssize_t n = ::read(k.notices, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) { continue; }
        if (n <= 0) { return trusted && (n == 0 || errno == EAGAIN); }
        for (ssize_t at = 0; at < n;) {
            inotify_event event{};
            std::memcpy(&event, buffer.data() + at, sizeof event);
            const char* name = buffer.data() + at + sizeof event;
            at += static_cast<ssize_t>(sizeof event + event.len);
            if ((event.mask & IN_Q_OVERFLOW) != 0) { trusted = false; }
            if (event.wd != k.watch) { continue; }  // a notice of an earlier watch
            if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) != 0) {
                trusted = false;
            }
            if (event.len == 0) { continue; }
            const std::string entry(name, ::strnlen(name, event.len));
            if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) { k.names.push_back(entry); }
            if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) { std::erase(k.names, entry); }
        }
    }
}

bool same_directory(const kept_listing& k, const struct stat& info) {
    return info.st_dev == k.device && info.st_ino == k.inode;
}

// Reads the directory afresh, watched from before the read so that no change
// made meanwhile is missed.
const std::vector<std::string>* read_listing(kept_listing& k, const std::string& dir) {
    drop(k);
    if (k.notices == -2) { k.notices = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC); }
    struct stat before {};
    const bool can_keep = k.notices >= 0 && ::stat(dir.c_str(), &before) == 0;
    if (can_keep) {
        apply_notices(k);  // leftovers of the earlier watch
        k.watch = ::inotify_add_watch(k.notices, dir.c_str(), watched_changes);
    }
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr) {
        drop(k);
        return nullptr;
    }
    // A listing that breaks off is no listing: names missing from it would
    // look absent.
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = host_readdir(listing);
        if (entry == nullptr) {
            error = errno;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") { k.names.emplace_back(name); }
    }
    if (error != 0) {
        ::closedir(listing);
        drop(k);
        return nullptr;
    }
    struct stat read_one {};
    const bool same = ::fstat(::dirfd(listing), &read_one) == 0 && read_one.st_dev == before.st_dev &&
                      read_one.st_ino == before.st_ino;
    ::closedir(listing);
    k.device = read_one.st_dev;
    k.inode = read_one.st_ino;
    k.dir = dir;
    if (!can_keep || k.watch < 0 || !same) {
        // Good for this lookup only; the next one reads the directory again.
        if (k.watch >= 0) { ::inotify_rm_watch(k.notices, k.watch); }
        k.watch = -1;
        k.dir.clear();
    }
    return &k.names;
}

}  // namespace

const std::vector<std::string>* directory_names(const std::string& dir, const struct stat* dir_info) {
    kept_listing& k = kept();
    if (k.watch >= 0 && k.dir == dir) {
        struct stat info {};
        if (dir_info != nullptr) { info = *dir_info; }
        const bool looked = dir_info != nullptr || ::stat(dir.c_str(), &info) == 0;
        if (looked && same_directory(k, info) && apply_notices(k)) { return &k.names; }
    }
    return read_listing(k, dir);
}

void forget_directory_names() { drop(kept()); }

}  // namespace kov::dos_internal
