// The rooms of the source tree and who may use whom: the one table that the
// include rules and their symbol-level twin both check against (the layers
// of docs/ARCHITECTURE.md, the rooms of the platform, the exceptions the
// design places, and the system and library headers each room may include).
#pragma once

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kov::structure {

// A room is a top-level folder of src/, or a room of src/platform/. The
// machine's two root modules are rooms of their own: machine_config (the
// record of the drive table, read by the rooms) below them all, machine
// (the options, the reset, the end of an operation) above them all.
inline std::string room_of(const std::string& path) {
    if (path == "main.cpp") { return "main"; }
    const auto slash = path.find('/');
    if (slash == std::string::npos) { return path; }
    const std::string top = path.substr(0, slash);
    if (top != "platform") { return top; }
    const std::string rest = path.substr(slash + 1);
    if (const auto inner = rest.find('/'); inner != std::string::npos) { return "platform/" + rest.substr(0, inner); }
    if (rest.rfind("machine_config.", 0) == 0) { return "platform/config"; }
    return "platform/machine";
}

// Who may include whom, besides itself. A layer uses the layers below it;
// the platform is sealed: its rooms use nothing above them.
inline const std::map<std::string, std::set<std::string>>& allowed_rooms() {
    static const std::set<std::string> platform = {"platform/machine", "platform/dos", "platform/media",
                                                   "platform/screen", "platform/host", "platform/config"};
    static const auto with_platform = [](std::set<std::string> rooms) {
        rooms.insert(platform.begin(), platform.end());
        return rooms;
    };
    static const std::map<std::string, std::set<std::string>> table = {
        {"main", with_platform({"frame", "copy", "exchange", "subsystem", "volume", "disc", "ui"})},
        {"frame", with_platform({"copy", "exchange", "subsystem", "volume", "disc", "ui"})},
        {"copy", with_platform({"subsystem", "volume", "disc", "ui"})},
        {"exchange", with_platform({"subsystem", "volume", "disc", "ui"})},
        {"subsystem", with_platform({"volume", "disc", "ui"})},
        {"volume", with_platform({"disc", "ui"})},
        {"disc", with_platform({"ui"})},
        {"ui", platform},
        // The one place that puts the rooms together.
        {"platform/machine", {"platform/dos", "platform/media", "platform/screen", "platform/host", "platform/config"}},
        // DOS reads its discs through the BIOS disk service, and the DIR
        // listing writes to the console.
        {"platform/dos", {"platform/media", "platform/screen", "platform/host", "platform/config"}},
        // The media report problems on the screen or standard error.
        {"platform/media", {"platform/screen", "platform/host", "platform/config"}},
        {"platform/screen", {"platform/host"}},
        {"platform/host", {}},
        {"platform/config", {}},
    };
    return table;
}

// The exceptions: a file that includes a header its room may not, as the
// design places it.
struct exception {
    const char* file;
    const char* header;
};
// None is left: the catalog reads its volume through volume/volume_source.h,
// which the disc's and the directory file's sources (subsystem) implement,
// and its front end, which holds the directory and hands it to the verify
// walk, is subsystem/catalog_dialog.cpp. A new one is named here with why.
inline constexpr std::array<exception, 0> exceptions{};

inline bool excepted(const std::string& file, const std::string& header) {
    return std::any_of(std::begin(exceptions), std::end(exceptions),
                       [&](const exception& e) { return file == e.file && header == e.header; });
}

// The system and library headers that only some rooms may include: the
// platform alone talks to the operating system and the libraries, each
// library from the room made for it. A header is matched by its name or,
// for a pattern ending in "*", by its beginning.
struct system_header_rule {
    const char* header;
    std::set<std::string> rooms;
};
inline const std::set<std::string>& platform_rooms() {
    static const std::set<std::string> rooms = {"platform/machine", "platform/dos", "platform/media",
                                                "platform/screen", "platform/host", "platform/config"};
    return rooms;
}
inline const std::vector<system_header_rule>& system_header_rules() {
    static const std::vector<system_header_rule> rules = {
        // The terminal, its character set and its keyboard.
        {"curses.h", {"platform/screen"}},
        {"ncurses.h", {"platform/screen"}},
        {"term.h", {"platform/screen"}},
        {"termios.h", {"platform/screen"}},
        {"sys/ioctl.h", {"platform/screen"}},
        {"iconv.h", {"platform/screen"}},
        {"langinfo.h", {"platform/screen"}},
        // The disc images.
        {"libdsk.h", {"platform/media"}},
        {"zlib.h", {"platform/media"}},
        {"bzlib.h", {"platform/media"}},
        // The --json document.
        {"nlohmann/*", {"volume"}},
        // The operating system: any room of the platform.
        {"unistd.h", platform_rooms()},
        {"fcntl.h", platform_rooms()},
        {"poll.h", platform_rooms()},
        {"dirent.h", platform_rooms()},
        {"strings.h", platform_rooms()},
        {"fnmatch.h", platform_rooms()},
        {"locale.h", platform_rooms()},
        {"clocale", platform_rooms()},
        {"csignal", platform_rooms()},
        {"signal.h", platform_rooms()},
        {"pwd.h", platform_rooms()},
        {"grp.h", platform_rooms()},
        {"sys/*", platform_rooms()},
        {"linux/*", platform_rooms()},
    };
    return rules;
}

// Headers every room may include: the C++ standard library and the
// compiler's own (its vector intrinsics).
inline bool free_header(const std::string& header) {
    static const std::set<std::string> standard = {
        "algorithm", "any", "array", "atomic", "bit", "bitset", "cassert", "cctype", "cerrno", "cfloat", "charconv",
        "chrono", "cinttypes", "climits", "cmath", "compare", "concepts", "cstdarg", "cstddef", "cstdint", "cstdio",
        "cstdlib", "cstring", "ctime", "cwchar", "deque", "exception", "filesystem", "format", "fstream", "functional",
        "initializer_list", "iomanip", "ios", "iosfwd", "iostream", "istream", "iterator", "limits", "list", "map",
        "memory", "memory_resource", "mutex", "new", "numeric", "optional", "ostream", "queue", "random", "ranges",
        "ratio", "regex", "set", "source_location", "span", "sstream", "stack", "stdexcept", "streambuf", "string",
        "string_view", "system_error", "thread", "tuple", "type_traits", "typeinfo", "unordered_map", "unordered_set",
        "utility", "variant", "vector", "version", "barrier", "cfenv", "complex", "condition_variable", "coroutine",
        "csetjmp", "cuchar", "cwctype", "execution", "forward_list", "future", "latch", "locale", "numbers",
        "scoped_allocator", "semaphore", "shared_mutex", "stop_token", "typeindex", "valarray"};
    return standard.contains(header) || header.ends_with("intrin.h");
}

// The rooms that may include a system or library header; nothing when no
// rule names it (then only free headers may be included).
inline const system_header_rule* system_header_rule_of(const std::string& header) {
    for (const system_header_rule& rule : system_header_rules()) {
        const std::string pattern = rule.header;
        if (pattern.ends_with("*") ? header.starts_with(pattern.substr(0, pattern.size() - 1)) : header == pattern) {
            return &rule;
        }
    }
    return nullptr;
}

}  // namespace kov::structure
