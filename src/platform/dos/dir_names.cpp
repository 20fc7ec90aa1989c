// The names of host directories for case-blind lookups. Reading a large
// directory for every new name made a copy into it quadratic, so the listings
// of the directories read last are kept and brought up to date from the
// host's change notices (inotify) on them: every name made, removed or renamed
// there, by this program or any other, is applied before a listing is used
// again. Several are kept because one DOS path crosses several directories
// (the drive root, then the directory named in it), and a copy looks in its
// source and its destination by turns.
//
// A run of one command asks for no notices: releasing them at exit costs the
// kernel more than the run saves. Its lookups read the directory again each
// time, except in a directory the run holds exclusively (run_locks.h): no
// other run of the program changes that one's names, so its listing is kept
// for the length of the hold and brought up to date from the run's own
// creates, deletes and renames (note_name_made, note_name_removed). And the
// name a case-blind lookup found is remembered for the rest of the
// operation, so that a directory typed in another case ("SRC" for "src") is
// not listed again for every file below it; the exact name is still looked
// up first every time, and a remembered name is used only while it exists.
#include "platform/dos/dir_names.h"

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

#include "platform/dos/injected_faults.h"
#include "platform/machine_config.h"
#include "platform/host/run_locks.h"

namespace kov::dos_internal {

namespace {

constexpr std::uint32_t watched_changes = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                          IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::size_t kept_max = 8;  // listings watched at once

struct listing {
    int watch = -1;  // the watch on `dir`; -1 for a listing kept by the run's own changes
    bool trusted = true;  // false once a notice says the names may be wrong
    std::uint64_t used = 0;  // when last looked up, for dropping the oldest
    std::string dir;
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<std::string> names;
};

// A case-blind match found in `dir`: the name typed, the name there.
struct remembered_match {
    std::string dir;
    std::string typed;
    std::string found;
};

struct kept_listings {
    int notices = -2;  // the inotify descriptor; -2 not yet made, -1 not available
    std::uint64_t clock = 0;
    std::vector<listing> lists;  // each with a watch of its own
    std::vector<std::string> once;  // a listing good for one lookup only
    std::vector<remembered_match> matches;  // without notices, for one operation
    std::uint64_t held_changes_seen = 0;  // held_names_changes() when last looked at
    std::uint64_t listing_errors_seen = 0;  // listing_errors_injected() when last looked at
};

constexpr std::size_t matches_max = 64;

std::string parent_of(const std::string& host) {
    const auto slash = host.rfind('/');
    if (slash == std::string::npos) { return {}; }
    return slash == 0 ? "/" : host.substr(0, slash);
}

// A change in `dir` may put a name in front of a remembered match there.
void forget_matches_in(kept_listings& k, const std::string& dir) {
    std::erase_if(k.matches, [&](const remembered_match& m) { return m.dir == dir; });
}

// The listings of held directories go, and with them the remembered
// matches of the operation.
void forget_held(kept_listings& k) {
    std::erase_if(k.lists, [](const listing& l) { return l.watch < 0; });
    k.matches.clear();
}

listing* watched_by(kept_listings& k, int watch) {
    for (listing& l : k.lists) {
        if (l.watch == watch) { return &l; }
    }
    return nullptr;
}

void drop(kept_listings& k, std::size_t at) {
    if (k.lists[at].watch >= 0) { ::inotify_rm_watch(k.notices, k.lists[at].watch); }
    k.lists.erase(k.lists.begin() + static_cast<std::ptrdiff_t>(at));
}

bool held(const listing& l) { return l.watch < 0; }

// The kept listing of the directory that holds the host path `host`, and
// the name there; nullptr when none is kept. A directory kept under another
// spelling is found by its device and inode.
listing* held_listing_of(kept_listings& k, const std::string& host, std::string& name) {
    if (k.notices >= 0 || k.lists.empty()) { return nullptr; }
    const auto slash = host.rfind('/');
    if (slash == std::string::npos) { return nullptr; }
    const std::string dir = slash == 0 ? "/" : host.substr(0, slash);
    name = host.substr(slash + 1);
    for (listing& l : k.lists) {
        if (l.dir == dir) { return &l; }
    }
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0) { return nullptr; }
    for (listing& l : k.lists) {
        if (l.device == info.st_dev && l.inode == info.st_ino) { return &l; }
    }
    return nullptr;
}

void drop_all(kept_listings& k) {
    while (!k.lists.empty()) { drop(k, k.lists.size() - 1); }
}

kept_listings& kept() {
    static kept_listings listings;
    // A hold that ended, or names the run changed behind the DOS services,
    // leave the listings kept of held directories untrue (run_locks.h).
    if (const std::uint64_t changes = held_names_changes(); changes != listings.held_changes_seen) {
        listings.held_changes_seen = changes;
        forget_held(listings);
    }
    // A test made a directory fail to list: no listing kept from before may
    // answer for it.
    if (const std::uint64_t injected = listing_errors_injected(); injected != listings.listing_errors_seen) {
        listings.listing_errors_seen = injected;
        drop_all(listings);
        listings.matches.clear();
    }
    return listings;
}

// Applies the queued notices to the listings. A listing that can no longer be
// trusted (its directory went away or moved) is marked; when notices were
// lost, all are.
void apply_notices(kept_listings& k) {
    if (k.notices < 0) { return; }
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
    if (k.notices < 0 && run_holds_directory_exclusively(read_one.st_dev, read_one.st_ino)) {
        // Kept by the run's own changes; one listing per directory.
        std::erase_if(k.lists, [&](const listing& l) {
            return l.device == read_one.st_dev && l.inode == read_one.st_ino;
        });
        fresh.dir = dir;
        fresh.device = read_one.st_dev;
        fresh.inode = read_one.st_ino;
        k.lists.push_back(std::move(fresh));
        return &k.lists.back().names;
    }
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
        const bool current = !held(l) || run_holds_directory_exclusively(l.device, l.inode);
        if (looked && current && l.trusted && info.st_dev == l.device && info.st_ino == l.inode) {
            l.used = ++k.clock;
            return &l.names;
        }
        drop(k, at);
    }
    return read_listing(k, dir);
}

bool directory_listing_kept(const std::string& dir) {
    const kept_listings& k = kept();
    return std::any_of(k.lists.begin(), k.lists.end(), [&](const listing& l) { return l.dir == dir; });
}

void forget_directory_names() {
    kept_listings& k = kept();
    drop_all(k);
    k.matches.clear();
    // A machine set up afresh may have turned the notices on or off.
    if (k.notices >= 0 && !machine().watch_directories) {
        ::close(k.notices);
        k.notices = -2;
    } else if (k.notices == -1 && machine().watch_directories) {
        k.notices = -2;
    }
}

const std::string* remembered_name(const std::string& dir, const std::string& typed) {
    for (const remembered_match& m : kept().matches) {
        if (m.dir == dir && m.typed == typed) { return &m.found; }
    }
    return nullptr;
}

void remember_name(const std::string& dir, const std::string& typed, const std::string& found) {
    kept_listings& k = kept();
    if (k.notices >= 0) { return; }  // the watched listings answer at once
    if (k.matches.size() >= matches_max) { k.matches.erase(k.matches.begin()); }
    k.matches.push_back({dir, typed, found});
}

void note_name_made(const std::string& host) {
    forget_matches_in(kept(), parent_of(host));
    std::string name;
    listing* l = held_listing_of(kept(), host, name);
    if (l != nullptr && std::find(l->names.begin(), l->names.end(), name) == l->names.end()) {
        l->names.push_back(name);
    }
}

void note_name_removed(const std::string& host) {
    forget_matches_in(kept(), parent_of(host));
    std::string name;
    if (listing* l = held_listing_of(kept(), host, name); l != nullptr) { std::erase(l->names, name); }
}

void forget_held_directory_names() { forget_held(kept()); }

}  // namespace kov::dos_internal
