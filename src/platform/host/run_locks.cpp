// The run's locks: flock on host directories and image files, in a fixed
// order, with a bounded wait.
#include "platform/host/run_locks.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/host/owned_fd.h"
#include "platform/host/stop_signals.h"

namespace kov {

namespace {

// Images sort before directories; within a class by device and inode.
enum class lock_class { image = 0, directory = 1 };

struct lock_key {
    lock_class kind = lock_class::directory;
    dev_t device = 0;
    ino_t inode = 0;
    auto tie() const { return std::tie(kind, device, inode); }
    bool operator<(const lock_key& other) const { return tie() < other.tie(); }
    bool operator==(const lock_key& other) const { return tie() == other.tie(); }
    // One host file or directory, whatever it is locked as.
    bool same_file(const lock_key& other) const { return device == other.device && inode == other.inode; }
};

struct held_lock {
    lock_key key;
    int fd = -1;
    lock_mode mode = lock_mode::shared;
    bool enforced = true;  // false on a file system that has no locks
};

struct run_lock_state {
    std::vector<held_lock> held;
    bool images_for_writing = false;
    lock_wait_notice notice = nullptr;
    lock_wait_step step = nullptr;
    lock_wait_over over = nullptr;
    bool given_up = false;  // the last wait was given up by its step
    lock_holder holder;     // of the last lock found taken
};

run_lock_state& locks() {
    static run_lock_state state;
    return state;
}

// ---- who holds a lock ----------------------------------------------------------

std::string first_line_of(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string link_target(const std::string& path) {
    std::array<char, PATH_MAX> buffer{};
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size() - 1);
    return n <= 0 ? std::string{} : std::string(buffer.data(), static_cast<std::size_t>(n));
}

// The real user of process `pid` (its status file's first Uid field).
std::optional<uid_t> user_of(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("Uid:")) { continue; }
        std::istringstream fields(line.substr(4));
        unsigned long uid = 0;
        if (fields >> uid) { return static_cast<uid_t>(uid); }
    }
    return std::nullopt;
}

std::string user_name(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::array<char, 4096> buffer{};
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return std::to_string(uid);
}

// The first process that /proc/locks lists as holding a lock on the file
// (device, inode), another than this one where there is one (this one's own
// shared lock is listed when it wants the lock for itself); 0 when none is
// found. A line reads "1: FLOCK  ADVISORY  READ  1234 08:02:131075 0 EOF";
// a waiter's has "->".
int holder_pid(const lock_key& key) {
    std::ifstream in("/proc/locks");
    const int self = static_cast<int>(::getpid());
    bool self_listed = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find("->") != std::string::npos) { continue; }
        std::istringstream fields(line);
        std::string id, kind, advisory, access, file;
        int pid = 0;
        if (!(fields >> id >> kind >> advisory >> access >> pid >> file) || pid <= 0) { continue; }
        unsigned major_number = 0;
        unsigned minor_number = 0;
        unsigned long long inode = 0;
        if (std::sscanf(file.c_str(), "%x:%x:%llu", &major_number, &minor_number, &inode) != 3) { continue; }
        if (major_number != major(key.device) || minor_number != minor(key.device) ||
            inode != static_cast<unsigned long long>(key.inode)) {
            continue;
        }
        if (pid != self) { return pid; }
        self_listed = true;
    }
    return self_listed ? self : 0;
}

// Remembers who holds the lock on `key`, for the messages.
void note_holder(const lock_key& key) {
    lock_holder holder;
    holder.pid = holder_pid(key);
    if (holder.pid > 0) {
        const std::string process = "/proc/" + std::to_string(holder.pid);
        // The same executable, or where that is hidden (another user's
        // process, unless this run may trace it) or was replaced since it
        // started (an update), the same program name.
        const std::string executable = link_target(process + "/exe");
        holder.this_program = (!executable.empty() && executable == link_target("/proc/self/exe")) ||
                              first_line_of(process + "/comm") == first_line_of("/proc/self/comm");
        if (const std::optional<uid_t> uid = user_of(holder.pid)) { holder.user = user_name(*uid); }
    }
    locks().holder = holder;
}


const held_lock* find_held(const lock_key& key) {
    for (const held_lock& lock : locks().held) {
        if (lock.key.same_file(key)) { return &lock; }
    }
    return nullptr;
}

// Lets go of the lock the run holds on that file, if any.
void drop_held(const lock_key& key) {
    auto& held = locks().held;
    held.erase(std::remove_if(held.begin(), held.end(),
                              [&](const held_lock& lock) {
                                  if (!lock.key.same_file(key)) { return false; }
                                  ::close(lock.fd);
                                  return true;
                              }),
               held.end());
}

// True when the run holds a lock that sorts after `key`: waiting for `key`
// then could wait for a run that waits for this one.
bool holds_later_than(const lock_key& key) {
    return std::any_of(locks().held.begin(), locks().held.end(),
                       [&](const held_lock& lock) { return key < lock.key; });
}

// `enforced` tells whether the lock really keeps other runs out.
bool try_flock(int fd, lock_mode mode, bool& enforced) {
    const int operation = (mode == lock_mode::exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    enforced = true;
    for (;;) {
        if (::flock(fd, operation) == 0) { return true; }
        if (errno == EINTR) { continue; }
        if (errno == EWOULDBLOCK) { return false; }
        // A file system without locks cannot be shared safely either way;
        // the run goes on as it would have without them.
        enforced = false;
        return true;
    }
}

bool try_flock(int fd, lock_mode mode) {
    bool enforced = true;
    return try_flock(fd, mode, enforced);
}

// Looks at the lock on `fd` until it is had, the time limit passes, a stop
// signal comes or the wait step gives up. Short looks rather than a blocking
// flock: the step (the menu's screen and keys) runs between them.
bool wait_for_flock(int fd, lock_mode mode, int seconds, bool& enforced) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    auto pause = std::chrono::milliseconds(1);
    while (std::chrono::steady_clock::now() < deadline) {
        if (locks().step != nullptr) {
            if (!locks().step(static_cast<int>(pause.count()))) {
                locks().given_up = true;
                return false;
            }
        } else {
            std::this_thread::sleep_for(pause);
        }
        if (try_flock(fd, mode, enforced)) { return true; }
        if (run_interrupted()) { return false; }  // the run ends: no more waiting
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    return false;
}

// Takes the lock on `fd`, waiting (when allowed) up to the time limit.
bool flock_waiting(int fd, const lock_key& key, lock_mode mode, bool may_wait, const std::string& what,
                   bool& enforced) {
    if (try_flock(fd, mode, enforced)) { return true; }
    note_holder(key);
    const int seconds = lock_wait_seconds();
    if (!may_wait || seconds == 0 || run_interrupted()) { return false; }
    if (locks().notice != nullptr) { locks().notice(what); }
    const bool had = wait_for_flock(fd, mode, seconds, enforced);
    if (locks().over != nullptr) { locks().over(); }
    // Whoever holds it at the end is the one the message names.
    if (!had) { note_holder(key); }
    return had;
}

enum class taken { locked, busy };

// Locks what `fd` is open on under `key`, unless the run holds it already.
taken take(owned_fd& fd, const lock_key& key, lock_mode mode, const std::string& what) {
    if (const held_lock* lock = find_held(key); lock != nullptr) {
        if (lock->mode == lock_mode::exclusive || mode == lock_mode::shared) { return taken::locked; }
        // Shared already, exclusive wanted: a conversion is never waited for.
        if (try_flock(lock->fd, lock_mode::exclusive)) { return taken::locked; }
        note_holder(key);
        return taken::busy;
    }
    bool enforced = true;
    if (!flock_waiting(fd.get(), key, mode, !holds_later_than(key), what, enforced)) { return taken::busy; }
    locks().held.push_back({key, fd.release(), mode, enforced});
    return taken::locked;
}

struct directory_target {
    lock_key key;
    int fd = -1;
    lock_mode mode = lock_mode::shared;
    std::string shown;
};

// Opens a host directory; -1 when it cannot be opened.
int open_directory(const std::string& host_directory, lock_key& key) {
    const int fd = ::open(host_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0) { ::close(fd); }
        return -1;
    }
    key = {lock_class::directory, info.st_dev, info.st_ino};
    return fd;
}

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) { return "."; }
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void set_lock_wait_notice(lock_wait_notice notice) { locks().notice = notice; }

void set_lock_wait_steps(lock_wait_step step, lock_wait_over over) {
    locks().step = step;
    locks().over = over;
}

bool lock_wait_given_up() { return locks().given_up; }

const lock_holder& last_lock_holder() { return locks().holder; }

std::string lock_holder_text(const lock_holder& holder) {
    if (holder.this_program) { return "another run of the program"; }
    if (holder.pid <= 0) { return "another process"; }
    std::string text = "another process (PID " + std::to_string(holder.pid);
    if (!holder.user.empty()) { text += " of user " + holder.user; }
    return text + ")";
}

std::string lock_busy_text(const std::string& what) {
    const lock_holder& holder = last_lock_holder();
    if (holder.this_program) { return what + " is in use by another run of the program. Nothing was changed.\n"; }
    return what + " is locked by " + lock_holder_text(holder) + ". Nothing was changed.\n";
}

std::optional<int> lock_wait_setting() {
    const char* text = std::getenv("KOV_LOCK_TIMEOUT");
    if (text == nullptr || *text == '\0') { return 30; }
    const std::string_view digits(text);
    int seconds = 0;
    // Digits only: a sign, a fraction, an exponent or blanks are refused, as
    // is a number too large for the clock.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
    if (ec != std::errc{} || end != digits.data() + digits.size() || digits.front() < '0' || digits.front() > '9') {
        return std::nullopt;
    }
    return seconds;
}

int lock_wait_seconds() { return lock_wait_setting().value_or(30); }

int lock_host_directories(std::span<const host_directory_lock> requests, std::string& busy) {
    locks().given_up = false;
    std::vector<directory_target> targets;
    for (const host_directory_lock& request : requests) {
        directory_target target;
        target.fd = open_directory(request.host_directory, target.key);
        if (target.fd < 0) { continue; }
        target.mode = request.mode;
        target.shown = request.shown;
        // Two names of one directory: one lock, the stronger of the two.
        auto same = std::find_if(targets.begin(), targets.end(),
                                 [&](const directory_target& t) { return t.key == target.key; });
        if (same != targets.end()) {
            if (target.mode == lock_mode::exclusive) { same->mode = lock_mode::exclusive; }
            ::close(target.fd);
            continue;
        }
        targets.push_back(std::move(target));
    }
    std::sort(targets.begin(), targets.end(),
              [](const directory_target& a, const directory_target& b) { return a.key < b.key; });
    int result = 0;
    for (directory_target& target : targets) {
        owned_fd fd(target.fd);
        if (result == 0 && take(fd, target.key, target.mode, target.shown) == taken::busy) {
            busy = target.shown;
            result = -1;
        }
    }
    return result;
}

void unlock_host_directory(const std::string& host_directory) {
    lock_key key;
    const int fd = open_directory(host_directory, key);
    if (fd < 0) { return; }
    ::close(fd);
    drop_held(key);
    note_held_names_changed();
}

void lock_images_for_writing() { locks().images_for_writing = true; }

bool lock_image(const std::string& path) {
    const lock_mode mode = locks().images_for_writing ? lock_mode::exclusive : lock_mode::shared;
    locks().given_up = false;
    // A save by another run replaces the file: the lock taken on the old one
    // then guards nothing, so it is taken again on the file now there.
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct stat before {};
        const bool exists = ::stat(path.c_str(), &before) == 0;
        const std::string target = exists ? path : directory_of(path);
        owned_fd fd(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) { return true; }  // the open will report it
        const lock_key key{lock_class::image, info.st_dev, info.st_ino};
        if (take(fd, key, mode, path) == taken::busy) { return false; }
        struct stat now {};
        const bool exists_now = ::stat(path.c_str(), &now) == 0;
        if (exists_now == exists && (!exists || (now.st_dev == info.st_dev && now.st_ino == info.st_ino))) {
            return true;
        }
        // Replaced or made meanwhile: this lock is useless, the next is taken.
        drop_held(key);
    }
    return false;
}

namespace {

// The key lock_image takes for `path`: the file, or for an image not there
// yet the directory it is made in.
lock_key image_key(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 && ::stat(directory_of(path).c_str(), &info) != 0) { return {}; }
    return {lock_class::image, info.st_dev, info.st_ino};
}

}  // namespace

bool image_locked_before(const std::string& a, const std::string& b) { return image_key(a) < image_key(b); }

bool image_held_exclusively(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) { return false; }
    const held_lock* lock = find_held({lock_class::image, info.st_dev, info.st_ino});
    return lock != nullptr && lock->key.kind == lock_class::image && lock->mode == lock_mode::exclusive &&
           lock->enforced;
}

void release_run_locks() {
    run_lock_state& state = locks();
    for (const held_lock& lock : state.held) { ::close(lock.fd); }
    state.held.clear();
    state.images_for_writing = false;
    note_held_names_changed();
}

namespace {
std::uint64_t held_names_count = 0;
}  // namespace

void note_held_names_changed() { ++held_names_count; }

std::uint64_t held_names_changes() { return held_names_count; }

bool run_holds_directory_exclusively(dev_t device, ino_t inode) {
    const held_lock* lock = find_held({lock_class::directory, device, inode});
    return lock != nullptr && lock->key.kind == lock_class::directory && lock->mode == lock_mode::exclusive &&
           lock->enforced;
}

}  // namespace kov
