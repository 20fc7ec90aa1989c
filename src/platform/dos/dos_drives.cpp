// The drive table of the emulated DOS and the resolution of DOS paths onto
// host paths: drive letters, "\" or "/", "." and "..", case-blind names.
#include "platform/dos/dos_drives.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/dir_names.h"
#include "platform/media/bios_disk.h"
#include "platform/media/floppy_images.h"

namespace kov::dos_internal {

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string real_path_of(const std::string& host) {
    char buffer[PATH_MAX];
    if (::realpath(host.c_str(), buffer) == nullptr) { return {}; }
    return buffer;
}

// The current directory of the host, as names below the drive root, when the
// host working directory lies inside that root; else the root itself.
std::vector<std::string> host_cwd_below(const std::string& root) {
    char buffer[PATH_MAX];
    // Linux gives the working directory with every link already resolved
    // (and fails for one that was removed), so it needs no realpath. When it
    // fails, the one found at start-up stands: names in a removed directory
    // are missing, never taken from the root.
    const std::string cwd = ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer)
                                                                       : machine().working_directory;
    const std::string real_root = real_path_of(root);
    if (cwd.empty() || real_root.empty()) { return {}; }
    std::string rest;
    if (real_root == "/") {
        rest = cwd.substr(1);
    } else if (cwd == real_root) {
        return {};
    } else if (cwd.size() > real_root.size() && cwd.compare(0, real_root.size(), real_root) == 0 &&
               cwd[real_root.size()] == '/') {
        rest = cwd.substr(real_root.size() + 1);
    } else {
        return {};
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < rest.size()) {
        const std::size_t slash = rest.find('/', start);
        const std::size_t end = slash == std::string::npos ? rest.size() : slash;
        if (end > start) { parts.push_back(rest.substr(start, end - start)); }
        start = end + 1;
    }
    return parts;
}

// A name that a DOS path may carry: no NUL, no wildcard, no second colon.
bool is_usable_name(std::string_view name) {
    for (const char c : name) {
        if (c == '\0' || c == '*' || c == '?' || c == ':') { return false; }
    }
    return true;
}

std::string without_trailing_blanks(std::string name) {
    while (!name.empty() && name.back() == ' ') { name.pop_back(); }
    return name;
}

// Finds `typed` in the host directory `dir`: the name this operation found
// for it there before, while that still exists (a directory typed in
// another case is matched once, not again for every file below it); else
// the exact name; else the first name (in byte order) that equals it
// without regard to case. Returns the host name, or an empty text when
// there is none. `dir_info` describes `dir` when the caller has just looked
// at it, else is nullptr. `unlisted` is set when the directory could not be
// listed: then nobody knows whether the name is there. `making_new` as for
// resolve.
std::string match_name(const std::string& dir, const std::string& typed, struct stat& info,
                       const struct stat* dir_info, bool& unlisted, bool making_new) {
    // DOS pads names with blanks, so blanks at the end of a name do not count.
    const std::string name = without_trailing_blanks(typed);
    if (const std::string* found = remembered_name(dir, name); found != nullptr) {
        if (::lstat(join_host(dir, *found).c_str(), &info) == 0) { return *found; }
    }
    // A new name without DOS's padding blanks is found in a kept listing
    // under its exact spelling as under any other.
    const bool listing_answers = making_new && name == typed && directory_listing_kept(dir);
    if (!listing_answers && ::lstat(join_host(dir, typed).c_str(), &info) == 0) { return typed; }
    if (name.empty()) { return {}; }
    const std::string exact = join_host(dir, name);
    if (name != typed && ::lstat(exact.c_str(), &info) == 0) { return name; }
    const std::vector<std::string>* names = directory_names(dir, dir_info);
    if (names == nullptr) {
        unlisted = true;
        return {};
    }
    std::string best;
    for (const std::string& candidate : *names) {
        if (::strcasecmp(candidate.c_str(), name.c_str()) == 0 && (best.empty() || candidate < best)) {
            best = candidate;
        }
    }
    if (best.empty()) { return {}; }
    if (::lstat(join_host(dir, best).c_str(), &info) != 0) { return {}; }
    remember_name(dir, name, best);
    return best;
}

// True when the host path, with its links followed, lies inside the root.
bool inside_root(const std::string& host, const std::string& root) {
    const std::string real_root = real_path_of(root);
    if (real_root == "/") { return true; }  // the whole host: nothing lies outside
    const std::string real = real_path_of(host);
    if (real_root.empty() || real.empty()) { return false; }
    if (real == real_root) { return true; }
    return real.size() > real_root.size() && real.compare(0, real_root.size(), real_root) == 0 &&
           real[real_root.size()] == '/';
}

}  // namespace

namespace {

dos_machine& machine_state() {
    static dos_machine machine;
    return machine;
}

}  // namespace

dos_machine& state() {
    dos_machine& s = machine_state();
    if (!s.ready) { reset_dos_machine(); }
    return s;
}

void reset_dos_machine() {
    dos_machine& s = machine_state();
    s.ready = true;
    close_all_handles();
    forget_readonly_failure();  // of an earlier run in this process
    forget_directory_names();
    const mode_t mask = ::umask(0);
    ::umask(mask);
    s.file_mode_mask = static_cast<unsigned>(mask);
    s.current_drive = 2;
    for (auto& drive : s.drives) { drive.current_dir.clear(); }
    if (medium_of(2) == drive_medium::directory) {
        s.drives[2].current_dir = host_cwd_below(drive_root(2));
    }
    s.last_error = dos_error::none;
}

std::string drive_root(int drive) {
    if (drive < 0 || drive >= max_drives) { return {}; }
    const std::string& path = machine().drive_path[static_cast<std::size_t>(drive)];
    if (path.empty() && drive == 2) { return "/"; }
    return path;
}

drive_medium medium_of(int drive) {
    if (!drive_exists(drive)) { return drive_medium::none; }
    if (drive < 2) {
        switch (floppy_drive_content(drive)) {
        case floppy_content::empty: return drive_medium::empty;
        case floppy_content::host_directory: return drive_medium::directory;
        case floppy_content::image:
        case floppy_content::device: return drive_medium::foreign;
        }
        return drive_medium::empty;
    }
    struct stat info {};
    const std::string root = drive_root(drive);
    if (root == "/") { return drive_medium::directory; }  // the whole host is always there
    if (::stat(root.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) { return drive_medium::directory; }
    // A mapped directory that has gone away behaves like a drive without a disc.
    return drive_medium::empty;
}

void raise_critical(int code) {
    if (state().on_critical_error != nullptr) { state().on_critical_error(code); }
}

dos_error check_drive_access(int drive) {
    switch (medium_of(drive)) {
    case drive_medium::directory: return dos_error::none;
    case drive_medium::none: return dos_error::invalid_drive;
    case drive_medium::empty:
        raise_critical(critical_not_ready);
        return dos_error::not_ready;
    case drive_medium::foreign:
        // Files on a disc image are not reachable through DOS here: a YUF or
        // blank disc is an unknown medium, a DOS disc a general failure.
        raise_critical(floppy_image_dos_media(drive) < 0 ? critical_unknown_medium
                                                         : critical_general_failure);
        return dos_error::general_failure;
    }
    return dos_error::general_failure;
}

// Every lookup makes a few of these: the string is made at its full length
// at once rather than grown name by name.
std::string join_host(const std::string& root, const std::vector<std::string>& parts) {
    std::size_t length = root.size();
    for (const std::string& part : parts) { length += 1 + part.size(); }
    std::string host;
    host.reserve(length);
    host += root;
    for (const std::string& part : parts) {
        if (host.empty() || host.back() != '/') { host += '/'; }
        host += part;
    }
    return host;
}

std::string join_host(const std::string& dir, std::string_view name) {
    std::string host;
    host.reserve(dir.size() + 1 + name.size());
    host += dir;
    if (host.empty() || host.back() != '/') { host += '/'; }
    host += name;
    return host;
}

dos_error resolve(std::string_view dos_path, host_path& out, bool making_new) {
    out = host_path{};
    dos_machine& s = state();
    int drive = s.current_drive;
    if (dos_path.size() >= 2 && dos_path[1] == ':') {
        if (!is_letter(dos_path[0])) { return dos_error::path_not_found; }
        drive = (dos_path[0] | 0x20) - 'a';
        dos_path.remove_prefix(2);
    }
    if (!drive_exists(drive)) { return dos_error::path_not_found; }
    if (const dos_error access = check_drive_access(drive); access != dos_error::none) { return access; }
    const std::string root = drive_root(drive);

    std::vector<std::string> parts;
    if (dos_path.empty() || (dos_path.front() != '\\' && dos_path.front() != '/')) {
        parts = s.drives[static_cast<std::size_t>(drive)].current_dir;
    }
    // True while every name in `parts` was looked at by this call and is no
    // link: then the path lies inside the root as written, and the check
    // that follows links (a realpath, one readlink per name) is not needed.
    bool no_link = parts.empty();
    // `pending` is the last name seen; it must be a directory as soon as
    // anything follows it.
    std::string pending;
    bool has_pending = false;
    struct stat info {};
    // The directory `parts` names, links followed, when this call entered it.
    std::optional<struct stat> entered;
    bool unlisted = false;
    auto enter_pending = [&]() -> bool {
        const std::string dir = join_host(root, parts);
        const std::string found = match_name(dir, pending, info, entered ? &*entered : nullptr, unlisted, false);
        if (found.empty()) { return false; }
        // Links are followed for the directory test; anything else was
        // described by the lookup already.
        struct stat target = info;
        if (S_ISLNK(info.st_mode)) {
            no_link = false;
            if (::stat(join_host(dir, found).c_str(), &target) != 0) { return false; }
        }
        if (!S_ISDIR(target.st_mode)) { return false; }
        parts.push_back(found);
        entered = target;
        has_pending = false;
        return true;
    };

    std::size_t start = 0;
    while (start <= dos_path.size()) {
        std::size_t end = dos_path.find_first_of("\\/", start);
        if (end == std::string_view::npos) { end = dos_path.size(); }
        const std::string_view name = dos_path.substr(start, end - start);
        start = end + 1;
        if (name.empty()) { continue; }
        if (has_pending && !enter_pending()) {
            return unlisted ? dos_error::general_failure : dos_error::path_not_found;
        }
        if (name == ".") { continue; }
        if (name == "..") {
            if (!parts.empty()) { parts.pop_back(); }  // ".." at the root stays there
            entered.reset();
            continue;
        }
        if (!is_usable_name(name)) { return dos_error::path_not_found; }
        pending = std::string(name);
        has_pending = true;
    }

    out.drive = drive;
    bool known_entry = false;  // `info` describes the last name, which is no link
    const bool ends_in_entered = !has_pending && entered;  // the path ends in that directory (or ".")
    if (has_pending) {
        const std::string dir = join_host(root, parts);
        const std::string found = match_name(dir, pending, info, entered ? &*entered : nullptr, unlisted, making_new);
        if (unlisted) { return dos_error::general_failure; }
        if (!no_link && !inside_root(dir, root)) { return dos_error::path_not_found; }
        if (found.empty()) {
            // A new name is created as given (without DOS's padding blanks).
            const std::string name = without_trailing_blanks(pending);
            if (name.empty()) { return dos_error::path_not_found; }
            parts.push_back(name);
        } else {
            parts.push_back(found);
            out.exists = true;
            out.is_link = S_ISLNK(info.st_mode);
            known_entry = !out.is_link;
        }
    } else {
        out.exists = true;
    }
    out.parts = std::move(parts);
    out.host = join_host(root, out.parts);
    if (out.exists && known_entry) {
        // Not a link, in a directory inside the root: it lies inside too.
        out.is_directory = S_ISDIR(info.st_mode);
        out.mode = info.st_mode;
    } else if (out.exists && ends_in_entered) {
        if (!no_link && !inside_root(out.host, root)) { return dos_error::path_not_found; }
        out.is_directory = true;
        out.mode = entered->st_mode;
    } else if (out.exists) {
        struct stat target {};
        if (::stat(out.host.c_str(), &target) != 0) {
            // A dangling link: creating through it could reach anywhere.
            return dos_error::access_denied;
        } else {
            // The last name is a link, or the path ends in a directory.
            if ((has_pending || !no_link) && !inside_root(out.host, root)) { return dos_error::path_not_found; }
            out.is_directory = S_ISDIR(target.st_mode);
            out.mode = target.st_mode;
        }
    }
    return dos_error::none;
}

int fail(dos_error error) {
    state().last_error = error;
    return -1;
}

dos_error error_from_errno(int error_number) {
    switch (error_number) {
    case ENOENT: return dos_error::file_not_found;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return dos_error::path_not_found;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBUSY: return dos_error::access_denied;
    case EEXIST: return dos_error::file_exists;
    case EMFILE:
    case ENFILE: return dos_error::too_many_open_files;
    case EBADF: return dos_error::invalid_handle;
    case EROFS: return dos_error::write_protected;
    default: return dos_error::general_failure;
    }
}

}  // namespace kov::dos_internal
