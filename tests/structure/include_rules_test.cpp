// The include rules of the source tree: which room may include which (the
// layers of docs/ARCHITECTURE.md and the rooms of the platform), the few
// exceptions the design places, each named here and nowhere else, and no
// cycle between modules (a header and its .cpp are one module).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "structure/room_rules.h"

namespace kov::structure {
namespace {

namespace fs = std::filesystem;

// How an include names its header: "…" or <…>, or not by a literal at all
// (a macro), which no rule could check.
enum class include_form { quoted, angled, not_literal };

struct include_line {
    std::string file;    // relative to src/
    int line = 0;
    std::string header;  // as written (for the program's own, relative to src/)
    include_form form = include_form::quoted;
};

const fs::path source_root = fs::path(KOV_SOURCE_DIR) / "src";

// Every #include of the tree, in whichever form it is written.
std::vector<include_line> every_include() {
    std::vector<include_line> found;
    const std::regex directive(R"re(^\s*#\s*include\b\s*(.*)$)re");
    const std::regex quoted(R"re(^"([^"]+)")re");
    const std::regex angled(R"re(^<([^>]+)>)re");
    for (const auto& entry : fs::recursive_directory_iterator(source_root)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) { continue; }
        const std::string file = fs::relative(entry.path(), source_root).generic_string();
        std::ifstream in(entry.path());
        std::string text;
        int number = 0;
        while (std::getline(in, text)) {
            ++number;
            std::smatch match;
            if (!std::regex_search(text, match, directive)) { continue; }
            const std::string rest = match[1].str();
            std::smatch name;
            if (std::regex_search(rest, name, quoted)) {
                found.push_back({file, number, name[1].str(), include_form::quoted});
            } else if (std::regex_search(rest, name, angled)) {
                found.push_back({file, number, name[1].str(), include_form::angled});
            } else {
                found.push_back({file, number, rest, include_form::not_literal});
            }
        }
    }
    std::sort(found.begin(), found.end(),
              [](const include_line& a, const include_line& b) { return std::tie(a.file, a.line) < std::tie(b.file, b.line); });
    return found;
}

// A header of the program's own: its first folder is a room of src/ (or it
// is a file of src/ itself), in whichever brackets it is written.
bool own_header(const include_line& i) {
    if (i.form == include_form::quoted) { return true; }
    if (i.form != include_form::angled) { return false; }
    const auto slash = i.header.find('/');
    const std::string top = slash == std::string::npos ? i.header : i.header.substr(0, slash);
    return fs::is_directory(source_root / top) || (slash == std::string::npos && fs::exists(source_root / top));
}

// The includes of the program's own headers, the rules' subject.
std::vector<include_line> all_includes() {
    std::vector<include_line> own;
    for (const include_line& i : every_include()) {
        if (own_header(i)) { own.push_back(i); }
    }
    return own;
}

std::string module_of(const std::string& path) { return path.substr(0, path.rfind('.')); }

TEST(IncludeRules, TheTreeIsFound) {
    const auto includes = all_includes();
    // The program's own headers are included by path from src/.
    EXPECT_GT(includes.size(), 300U);
    for (const include_line& i : includes) {
        EXPECT_TRUE(fs::exists(source_root / i.header)) << i.file << ":" << i.line << ": \"" << i.header
                                                        << "\" is not a path from src/";
    }
}

// Every include names its header by a literal, and the program's own
// headers in quotes: a macro or angle brackets cannot walk round the rules.
TEST(IncludeRules, EveryIncludeIsALiteralAndOwnHeadersAreQuoted) {
    for (const include_line& i : every_include()) {
        EXPECT_NE(i.form, include_form::not_literal)
            << i.file << ":" << i.line << ": an include that is not a literal: " << i.header;
        if (i.form == include_form::angled && own_header(i)) {
            ADD_FAILURE() << i.file << ":" << i.line << ": <" << i.header
                          << "> is the program's own header: include it as \"" << i.header << "\"";
        }
    }
}

// System and library headers only where the table puts them: the terminal
// library in the screen room, libdsk, zlib and libbz2 in the media room, the
// operating system's headers in the platform; the standard library anywhere.
TEST(IncludeRules, SystemAndLibraryHeadersOnlyInTheirRooms) {
    int system_includes = 0;
    for (const include_line& i : every_include()) {
        if (i.form != include_form::angled || own_header(i)) { continue; }
        ++system_includes;
        if (free_header(i.header)) { continue; }
        const system_header_rule* rule = system_header_rule_of(i.header);
        const std::string room = room_of(i.file);
        if (rule == nullptr) {
            ADD_FAILURE() << i.file << ":" << i.line << ": <" << i.header
                          << "> is in no rule of the header table (tests/structure/room_rules.h)";
        } else {
            EXPECT_TRUE(rule->rooms.contains(room))
                << i.file << ":" << i.line << ": includes <" << i.header << ">: room " << room << " may not";
        }
    }
    EXPECT_GT(system_includes, 100);
}

TEST(IncludeRules, HeaderTableMatchesNamesAndPatterns) {
    ASSERT_NE(system_header_rule_of("sys/stat.h"), nullptr);
    EXPECT_TRUE(system_header_rule_of("sys/stat.h")->rooms.contains("platform/host"));
    EXPECT_FALSE(system_header_rule_of("sys/stat.h")->rooms.contains("frame"));
    ASSERT_NE(system_header_rule_of("libdsk.h"), nullptr);
    EXPECT_EQ(system_header_rule_of("libdsk.h")->rooms, std::set<std::string>{"platform/media"});
    EXPECT_EQ(system_header_rule_of("libdsk.hpp"), nullptr);
    EXPECT_TRUE(free_header("vector") && free_header("emmintrin.h"));
    EXPECT_FALSE(free_header("unistd.h"));
}

TEST(IncludeRules, EveryRoomIncludesOnlyTheRoomsBelowIt) {
    for (const include_line& i : all_includes()) {
        const std::string from = room_of(i.file);
        const std::string to = room_of(i.header);
        if (from == to || excepted(i.file, i.header)) { continue; }
        const auto rule = allowed_rooms().find(from);
        ASSERT_NE(rule, allowed_rooms().end()) << i.file << ": a room without a rule: " << from;
        EXPECT_TRUE(rule->second.count(to) != 0)
            << i.file << ":" << i.line << ": includes \"" << i.header << "\": room " << from << " may not include "
            << to;
    }
}

TEST(IncludeRules, EveryExceptionIsStillUsed) {
    const auto includes = all_includes();
    for (const exception& e : exceptions) {
        EXPECT_TRUE(std::any_of(includes.begin(), includes.end(),
                                [&](const include_line& i) { return i.file == e.file && i.header == e.header; }))
            << "the exception " << e.file << " -> " << e.header << " is no longer needed";
    }
}

// Depth-first search for a cycle between modules; the first found is
// reported as its chain of modules.
std::vector<std::string> a_cycle(const std::map<std::string, std::set<std::string>>& edges) {
    std::map<std::string, int> colour;  // 0 unseen, 1 on the path, 2 done
    std::vector<std::string> path;
    std::vector<std::string> cycle;
    std::function<bool(const std::string&)> visit = [&](const std::string& node) {
        colour[node] = 1;
        path.push_back(node);
        if (const auto out = edges.find(node); out != edges.end()) {
            for (const std::string& next : out->second) {
                if (colour[next] == 1) {
                    cycle.assign(std::find(path.begin(), path.end(), next), path.end());
                    cycle.push_back(next);
                    return true;
                }
                if (colour[next] == 0 && visit(next)) { return true; }
            }
        }
        path.pop_back();
        colour[node] = 2;
        return false;
    };
    for (const auto& [node, out] : edges) {
        if (colour[node] == 0 && visit(node)) { return cycle; }
    }
    return {};
}

TEST(IncludeRules, NoCycleBetweenModules) {
    std::map<std::string, std::set<std::string>> edges;
    for (const include_line& i : all_includes()) {
        const std::string from = module_of(i.file);
        const std::string to = module_of(i.header);
        if (from != to) { edges[from].insert(to); }
    }
    const auto cycle = a_cycle(edges);
    std::string chain;
    for (const std::string& m : cycle) { chain += (chain.empty() ? "" : " -> ") + m; }
    EXPECT_TRUE(cycle.empty()) << "include cycle: " << chain;
}

TEST(IncludeRules, CycleSearchFindsACycle) {
    const std::map<std::string, std::set<std::string>> looped = {{"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}};
    EXPECT_EQ(a_cycle(looped), (std::vector<std::string>{"a", "b", "c", "a"}));
    const std::map<std::string, std::set<std::string>> layered = {{"a", {"b", "c"}}, {"b", {"c"}}};
    EXPECT_TRUE(a_cycle(layered).empty());
}

// The run's output policy (ui/output_record.h): the frame reads it and
// copies it into the operations' requests; the ui's screen routines read it.
// No header passes it on, so nothing else can name it.
bool reads_output_record(const std::string& file) {
    const std::string room = room_of(file);
    return room == "main" || room == "frame" || room == "ui";
}

TEST(IncludeRules, OnlyTheFrameAndTheUiReachTheOutputRecord) {
    int readers = 0;
    for (const include_line& i : all_includes()) {
        if (i.header != "ui/output_record.h") { continue; }
        ++readers;
        EXPECT_TRUE(i.file.ends_with(".cpp")) << i.file << ":" << i.line << ": a header passes the output record on";
        EXPECT_TRUE(reads_output_record(i.file))
            << i.file << ":" << i.line << ": the output policy comes in the operation's request";
    }
    EXPECT_GT(readers, 0);
}

// A read of one of the record's fields, as `output.batch` (a member of
// that name, as `request.output.batch`, is not one).
const std::regex& output_record_read() {
    static const std::regex read(
        R"re((^|[^\w.>])output\s*\.\s*(batch|quiet|json|map|status|interactive|shows_progress|json_document|draws_map)\b)re");
    return read;
}

// Nor is the record named outside them in any other way (declared again, or
// reached through another header): its fields read as `output.<field>`.
TEST(IncludeRules, NoCoreReadsTheOutputRecord) {
    const std::regex& read = output_record_read();
    const std::regex declared(R"re(\boutput_policy\s+output\b)re");
    for (const auto& entry : fs::recursive_directory_iterator(source_root)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) { continue; }
        const std::string file = fs::relative(entry.path(), source_root).generic_string();
        if (reads_output_record(file)) { continue; }
        std::ifstream in(entry.path());
        std::string text;
        for (int number = 1; std::getline(in, text); ++number) {
            text = text.substr(0, text.find("//"));
            EXPECT_FALSE(std::regex_search(text, read) || std::regex_search(text, declared))
                << file << ":" << number << ": reads the output record: " << text;
        }
    }
}

TEST(IncludeRules, OutputRecordReadsAreFound) {
    const std::regex& read = output_record_read();
    EXPECT_TRUE(std::regex_search("    if (output.batch) {", read));
    EXPECT_TRUE(std::regex_search("!output.quiet", read));
    EXPECT_FALSE(std::regex_search("request.policy.batch", read));
    EXPECT_FALSE(std::regex_search("listing.output == catalog_output::json", read));
    EXPECT_FALSE(std::regex_search("run->output.batch", read));
}

TEST(IncludeRules, RoomsOfPaths) {
    EXPECT_EQ(room_of("main.cpp"), "main");
    EXPECT_EQ(room_of("volume/catalog.cpp"), "volume");
    EXPECT_EQ(room_of("platform/media/floppy_images.h"), "platform/media");
    EXPECT_EQ(room_of("platform/machine.h"), "platform/machine");
    EXPECT_EQ(room_of("platform/machine_config.h"), "platform/config");
}

}  // namespace
}  // namespace kov::structure
