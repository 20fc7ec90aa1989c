// The include rules' twin at link level: from the objects of the program's
// library, which room's code calls or reads which room's definitions. A
// declaration written by hand (no include at all) cannot walk round it.
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <span>
#include <string>

#include "structure/room_rules.h"

namespace kov::structure {
namespace {

namespace fs = std::filesystem;

const fs::path source_root = fs::path(KOV_SOURCE_DIR) / "src";

// The source file of each object of the library, by the object's name
// (the archive keeps the base name: "catalog.cpp.o").
std::map<std::string, std::string> sources_by_object() {
    std::map<std::string, std::string> sources;
    for (const auto& entry : fs::recursive_directory_iterator(source_root)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".cpp") { continue; }
        const std::string object = entry.path().filename().string() + ".o";
        const std::string file = fs::relative(entry.path(), source_root).generic_string();
        EXPECT_FALSE(sources.contains(object)) << "two sources named " << object << ": " << sources[object] << " and "
                                               << file << " (the archive could not tell them apart)";
        sources[object] = file;
    }
    return sources;
}

std::string demangled(const std::string& symbol) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? std::string(name.get()) : symbol;
}

struct library_symbols {
    std::map<std::string, std::string> defined_in;             // symbol -> object
    std::map<std::string, std::set<std::string>> used_by;      // object -> undefined symbols
    bool read = false;
};

// nm's portable listing of the archive: "lib.a[object.cpp.o]: symbol type ...".
// Only strong definitions count (code, data, read-only data, bss): an inline
// function or template is weak and defined in every object that uses it.
library_symbols read_library(const std::string& archive) {
    library_symbols symbols;
    const std::string command = "nm -A -P '" + archive + "' 2>/dev/null";
    const std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
    if (!pipe) { return symbols; }
    std::array<char, 4096> line{};
    while (std::fgets(line.data(), static_cast<int>(line.size()), pipe.get()) != nullptr) {
        std::istringstream in(line.data());
        std::string where;
        std::string name;
        std::string type;
        if (!(in >> where >> name >> type)) { continue; }
        const auto open = where.rfind('[');
        const auto close = where.rfind(']');
        if (open == std::string::npos || close == std::string::npos || close < open) { continue; }
        const std::string object = where.substr(open + 1, close - open - 1);
        if (type == "U") {
            symbols.used_by[object].insert(name);
        } else if (type == "T" || type == "D" || type == "R" || type == "B") {
            symbols.defined_in[name] = object;
        }
        symbols.read = true;
    }
    return symbols;
}

std::string module_of(const std::string& path) { return path.substr(0, path.rfind('.')); }

// An object using a definition of another room's module is allowed when the
// include rules allow the rooms, or name that module's header as an exception
// (those of room_rules.h, unless a test names its own).
bool use_allowed(const std::string& user, const std::string& definer,
                 std::span<const exception> named = exceptions) {
    const std::string from = room_of(user);
    const std::string to = room_of(definer);
    if (from == to) { return true; }
    const auto rule = allowed_rooms().find(from);
    if (rule != allowed_rooms().end() && rule->second.contains(to)) { return true; }
    for (const exception& e : named) {
        if (user == e.file && module_of(e.header) == module_of(definer)) { return true; }
    }
    return false;
}

TEST(SymbolRules, NoRoomUsesAHigherOneOutsideTheTable) {
    if (std::system("command -v nm >/dev/null 2>&1") != 0) { GTEST_SKIP() << "nm is not installed"; }
    const std::map<std::string, std::string> sources = sources_by_object();
    const library_symbols symbols = read_library(KOV_CORE_LIBRARY);
    ASSERT_TRUE(symbols.read) << "nm could not list " << KOV_CORE_LIBRARY;
    int uses = 0;
    for (const auto& [object, used] : symbols.used_by) {
        const auto user = sources.find(object);
        ASSERT_NE(user, sources.end()) << "an object of no source: " << object;
        for (const std::string& symbol : used) {
            const auto definition = symbols.defined_in.find(symbol);
            if (definition == symbols.defined_in.end()) { continue; }  // the system's or a library's
            const std::string& definer = sources.at(definition->second);
            ++uses;
            EXPECT_TRUE(use_allowed(user->second, definer))
                << user->second << " uses " << demangled(symbol) << " of " << definer << ": room "
                << room_of(user->second) << " may not use " << room_of(definer);
        }
    }
    EXPECT_GT(uses, 1000);
}

TEST(SymbolRules, TheRuleTellsAllowedFromForbidden) {
    EXPECT_TRUE(use_allowed("frame/frame.cpp", "copy/kov_to_kov.cpp"));
    // The catalog reads through its volume source: no longer excepted.
    EXPECT_FALSE(use_allowed("volume/catalog.cpp", "subsystem/verify_dialog.cpp"));
    const exception named[] = {{"volume/catalog.cpp", "subsystem/verify_dialog.h"}};
    EXPECT_TRUE(use_allowed("volume/catalog.cpp", "subsystem/verify_dialog.cpp", named));  // an exception
    EXPECT_FALSE(use_allowed("volume/catalog.cpp", "subsystem/verify.cpp", named));
    EXPECT_FALSE(use_allowed("volume/catalog_json.cpp", "subsystem/verify.cpp"));
    EXPECT_FALSE(use_allowed("platform/screen/terminal.cpp", "ui/screen.cpp"));
    EXPECT_FALSE(use_allowed("platform/host/run_locks.cpp", "platform/dos/dos.cpp"));
}

}  // namespace
}  // namespace kov::structure
