// The names of host directories for case-blind lookups. Reading a large
// directory for every new name made a copy into it quadratic, so the listings
// of the directories read last are kept and brought up to date from the
// host's change notices (inotify) on them: every name made, removed or renamed
// there, by this program or any other, is applied before a listing is used
// again. Several are kept because one DOS path crosses several directories
// (the drive root, then the directory named in it), and a copy looks in its
// source and its destination by turns. Without notices the directory is read
// every time, as before.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <climits>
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
constexpr std::size_t kept_max = 8;  // listings watched at once

struct listing {
    int watch = -1;  // the watch on `dir`
    bool trusted = true;  // false once a notice says the names may be wrong
    std::uint64_t used = 0;  // when last looked up, for dropping the oldest
    std::string dir;
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<std::string> names;
};

struct kept_listings {
    int notices = -2;  // the inotify descriptor; -2 not yet made, -1 not available
    std::uint64_t clock = 0;
    std::vector<listing> lists;  // each with a watch of its own
    std::vector<std::string> once;  // a listing good for one lookup only
};

kept_listings& kept() {
    static kept_listings listings;
    return listings;
}

listing* watched_by(kept_listings& k, int watch) {
    for (listing& l : k.lists) {
        if (l.watch == watch) { return &l; }
    }
    return nullptr;
}

void drop(kept_listings& k, std::size_t at) {
    ::inotify_rm_watch(k.notices, k.lists[at].watch);
    k.lists.erase(k.lists.begin() + static_cast<std::ptrdiff_t>(at));
}

void drop_all(kept_listings& k) {
    while (!k.lists.empty()) { drop(k, k.lists.size() - 1); }
}

// Applies the queued notices to the listings. A listing that can no longer be
// trusted (its directory went away or moved) is marked; when notices were
// lost, all are.
void apply_notices(kept_listings& k) {
    alignas(inotify_event) std::array<char, 8192> buffer;  // read() fills what is used
    for (;;) {
        const ssize_t n = ::read(k.notices, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) { continue; }
        if (n < 0 && errno == EAGAIN) { return; }
        if (n <= 0) {
            for (listing& l : k.lists) { l.trusted = false; }
            return;
        }
        for (ssize_t at = 0; at < n;) {
            inotify_event event{};
            std::memcpy(&event, buffer.data() + at, sizeof event);
            const char* name = buffer.data() + at + sizeof event;
            at += static_cast<ssize_t>(sizeof event + event.len);
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                for (listing& l : k.lists) { l.trusted = false; }
            }
            listing* l = watched_by(k, event.wd);
            if (l == nullptr) { continue; }  // a notice of a watch since dropped
            if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) != 0) {
                l->trusted = false;
            }
            if (event.len == 0) { continue; }
            const std::string entry(name, ::strnlen(name, event.len));
            if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) { l->names.push_back(entry); }
            if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) { std::erase(l->names, entry); }
        }
        // The read hands over every queued notice that fits: room left for
        // the largest one means the queue was empty, and asking again would
        // only be told so.
        if (buffer.size() - static_cast<std::size_t>(n) >= sizeof(inotify_event) + NAME_MAX + 1) { return; }
    }
}

// Reads the names of `dir` into `names`; false when it cannot be read. The
// stat of the directory read is left in `read_one`.
bool read_names(const std::string& dir, std::vector<std::string>& names, struct stat& read_one) {
    DIR* stream = ::opendir(dir.c_str());
    if (stream == nullptr) { return false; }
    // A listing that breaks off is no listing: names missing from it would
    // look absent.
    for (;;) {
        errno = 0;
        const dirent* entry = host_readdir(stream);
        if (entry == nullptr) { break; }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") { names.emplace_back(name); }
    }
    const bool complete = errno == 0;
    const bool described = complete && ::fstat(::dirfd(stream), &read_one) == 0;
    ::closedir(stream);
    return described;
}

// Reads the directory afresh, watched from before the read so that no change
// made meanwhile is missed.
const std::vector<std::string>* read_listing(kept_listings& k, const std::string& dir) {
    if (k.notices == -2) { k.notices = machine().watch_directories ? ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC) : -1; }
    struct stat before {};
    int watch = -1;
    if (k.notices >= 0 && ::stat(dir.c_str(), &before) == 0) {
        apply_notices(k);  // so that no notice from before the watch is taken for this listing
        if (k.lists.size() >= kept_max) {
            const auto oldest = std::min_element(k.lists.begin(), k.lists.end(),
                                                 [](const listing& a, const listing& b) { return a.used < b.used; });
            drop(k, static_cast<std::size_t>(oldest - k.lists.begin()));
        }
        watch = ::inotify_add_watch(k.notices, dir.c_str(), watched_changes);
        // The same directory under another path shares the watch; that
        // listing gives way to this one.
        for (std::size_t i = 0; watch >= 0 && i < k.lists.size(); ++i) {
            if (k.lists[i].watch == watch) {
                k.lists.erase(k.lists.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
    listing fresh;
    struct stat read_one {};
    if (!read_names(dir, fresh.names, read_one)) {
        if (watch >= 0) { ::inotify_rm_watch(k.notices, watch); }
        return nullptr;
    }
    const bool same = read_one.st_dev == before.st_dev && read_one.st_ino == before.st_ino;
    if (watch < 0 || !same) {
        // Good for this lookup only; the next one reads the directory again.
        if (watch >= 0) { ::inotify_rm_watch(k.notices, watch); }
        k.once = std::move(fresh.names);
        return &k.once;
    }
    fresh.watch = watch;
    fresh.used = ++k.clock;
    fresh.dir = dir;
    fresh.device = read_one.st_dev;
    fresh.inode = read_one.st_ino;
    k.lists.push_back(std::move(fresh));
    return &k.lists.back().names;
}

}  // namespace

const std::vector<std::string>* directory_names(const std::string& dir, const struct stat* dir_info) {
    kept_listings& k = kept();
    const auto found = std::find_if(k.lists.begin(), k.lists.end(), [&](const listing& l) { return l.dir == dir; });
    if (found != k.lists.end()) {
        const std::size_t at = static_cast<std::size_t>(found - k.lists.begin());
        struct stat info {};
        if (dir_info != nullptr) { info = *dir_info; }
        const bool looked = dir_info != nullptr || ::stat(dir.c_str(), &info) == 0;
        apply_notices(k);
        listing& l = k.lists[at];
        if (looked && l.trusted && info.st_dev == l.device && info.st_ino == l.inode) {
            l.used = ++k.clock;
            return &l.names;
        }
        drop(k, at);
    }
    return read_listing(k, dir);
}

void forget_directory_names() { drop_all(kept()); }

}  // namespace kov::dos_internal
