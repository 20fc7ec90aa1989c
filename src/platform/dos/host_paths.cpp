// Host paths typed on the command line, and the drive that reaches them.
#include "platform/dos/host_paths.h"

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>

#include "platform/dos/dos_drives.h"

namespace kov {

namespace {

// The drive a DOS path is on: its letter, or the current drive.
int host_drive_of(std::string_view dos_path) {
    if (dos_path.size() >= 2 && dos_path[1] == ':') {
        const char letter = static_cast<char>(dos_path[0] & ~0x20);
        return letter >= 'A' && letter < 'A' + max_drives ? letter - 'A' : -1;
    }
    return dos_internal::state().current_drive;
}

}  // namespace

bool is_host_path(std::string_view path) {
    if (path.empty() || path.front() != '/') { return false; }
    const std::string_view rest = path.substr(1);
    if (rest.find('/') != std::string_view::npos) {
        // "/backup/kov", "/data/": a path, there or not. Single letters
        // between slashes ("/N/S", "/Q/W") are option letters.
        for (std::size_t begin = 0; begin <= rest.size();) {
            const std::size_t end = std::min(rest.find('/', begin), rest.size());
            if (end - begin > 1) { return true; }
            begin = end + 1;
        }
    }
    // One name ("/mnt", "/Q"), or only single letters: a path when the host
    // has an entry of exactly that spelling (a symbolic link counts).
    const std::string exact(path);
    struct stat info {};
    return ::lstat(exact.c_str(), &info) == 0;
}

std::string missing_host_directory(std::string_view path) {
    const std::string normal = std::filesystem::path(path).lexically_normal().string();
    // Every directory on the way, not the last name: a command may make that.
    std::size_t end = normal.find('/', 1);
    const std::size_t last = normal.find_last_not_of('/');
    while (end != std::string::npos && end < last) {
        const std::string prefix = normal.substr(0, end);
        const std::string dos = dos_path_of_host_path(prefix);
        const std::string host = dos.empty() ? std::string() : host_path_of_dos_path(dos);
        struct stat info {};
        if (host.empty() || ::stat(host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) { return prefix; }
        end = normal.find('/', end + 1);
    }
    return {};
}

std::string dos_path_of_host_path(std::string_view path) {
    using dos_internal::drive_medium;
    constexpr int drive_c = 2;
    if (dos_internal::drive_root(drive_c) == "/") { return "C:" + std::string(path); }
    // Another drive may hold it: compare whole components of the normal form.
    const std::string normal = std::filesystem::path(path).lexically_normal().string();
    int best = -1;
    std::size_t best_length = 0;
    for (int drive = 0; drive < max_drives; ++drive) {
        if (dos_internal::medium_of(drive) != drive_medium::directory) { continue; }
        const std::string root = dos_internal::drive_root(drive);
        const bool holds = root == "/" || (normal.starts_with(root) &&
                                           (normal.size() == root.size() || normal[root.size()] == '/'));
        if (holds && (best < 0 || root.size() > best_length)) {
            best = drive;
            best_length = root.size();
        }
    }
    if (best < 0) { return {}; }
    const std::string rest = best_length == 1 ? normal : normal.substr(best_length);
    return std::string(1, static_cast<char>('A' + best)) + ":" + (rest.empty() ? "/" : rest);
}

std::string dos_text_with_host_paths(std::string_view text) {
    using dos_internal::drive_medium;
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool starts_path = i == 0 || text[i - 1] == ' ' || text[i - 1] == '"' || text[i - 1] == '(';
        if (starts_path && c >= 'A' && c < 'A' + max_drives && i + 2 < text.size() && text[i + 1] == ':' &&
            text[i + 2] == '/' && dos_internal::medium_of(c - 'A') == drive_medium::directory) {
            const std::string root = dos_internal::drive_root(c - 'A');
            if (root != "/") { shown += root; }
            ++i;  // the drive letter and ":" give way to the root; the "/" stays
            continue;
        }
        shown += c;
    }
    return shown;
}

std::string host_path_of_dos_path(std::string_view dos_path) {
    using dos_internal::drive_medium;
    int drive = dos_internal::state().current_drive;
    if (dos_path.size() >= 2 && dos_path[1] == ':') {
        const char letter = static_cast<char>(dos_path[0] & ~0x20);
        if (letter < 'A' || letter >= 'A' + max_drives) { return {}; }
        drive = letter - 'A';
    }
    // Only a directory drive is asked: the others would raise a critical error.
    if (dos_internal::medium_of(drive) != drive_medium::directory) { return {}; }
    dos_internal::host_path resolved;
    if (dos_internal::resolve(dos_path, resolved) != dos_error::none) { return {}; }
    return resolved.host;
}

dos_path_look look_at_dos_path(std::string_view dos_path) {
    dos_path_look look;
    if (dos_internal::medium_of(host_drive_of(dos_path)) != dos_internal::drive_medium::directory) { return look; }
    // Every directory on the way, as typed: "nodir" of "nodir/new.imd",
    // "out\missing" of "out\missing\". The drive's root is always there.
    const std::size_t first = dos_path.size() >= 2 && dos_path[1] == ':' ? 2 : 0;
    for (std::size_t end = dos_path.find_first_of("\\/", first); end != std::string_view::npos;
         end = dos_path.find_first_of("\\/", end + 1)) {
        if (end == first) { continue; }
        const std::string_view prefix = dos_path.substr(0, end);
        const std::string host = host_path_of_dos_path(prefix);
        struct stat info {};
        if (host.empty() || ::stat(host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            look.state = dos_path_state::missing_directory;
            look.missing = std::string(prefix);
            return look;
        }
    }
    look.host = host_path_of_dos_path(dos_path);
    if (look.host.empty()) { return look; }
    struct stat info {};
    if (::stat(look.host.c_str(), &info) != 0) {
        look.state = dos_path_state::missing;
    } else if (S_ISDIR(info.st_mode)) {
        look.state = dos_path_state::directory;
    } else {
        look.state = S_ISREG(info.st_mode) ? dos_path_state::file : dos_path_state::other;
    }
    return look;
}

}  // namespace kov
