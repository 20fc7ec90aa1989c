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
#include <vector>

namespace {

namespace fs = std::filesystem;

// A room is a top-level folder of src/, or a room of src/platform/. The
// machine's two root modules are rooms of their own: machine_config (the
// record of the drive table, read by the rooms) below them all, machine
// (the options, the reset, the end of an operation) above them all.
std::string room_of(const std::string& path) {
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
const std::map<std::string, std::set<std::string>>& allowed_rooms() {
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
constexpr exception exceptions[] = {
    // The catalog front end hands the open directory file to the verify
    // walk, lists DOS names, holds the directory it lists for the run, and
    // reads the directory file's sectors and DOS-name records, and says why
    // a directory file could not be opened.
    {"volume/catalog.cpp", "subsystem/verify.h"},
    {"volume/catalog.cpp", "subsystem/dos_names.h"},
    {"volume/catalog.cpp", "subsystem/directory_hold.h"},
    {"volume/catalog.cpp", "subsystem/directory_file.h"},
    {"volume/catalog.cpp", "subsystem/directory_problem.h"},
    {"volume/catalog_json.cpp", "subsystem/directory_file.h"},
    // The drive prompt classifies the chosen drive with the drive checks.
    {"ui/prompts.cpp", "disc/drive_services.h"},
    // Initialise writes the empty volume.
    {"disc/format.cpp", "volume/yuf_volume.h"},
};

bool excepted(const std::string& file, const std::string& header) {
    return std::any_of(std::begin(exceptions), std::end(exceptions),
                       [&](const exception& e) { return file == e.file && header == e.header; });
}

struct include_line {
    std::string file;    // relative to src/
    int line = 0;
    std::string header;  // as written, relative to src/
};

const fs::path source_root = fs::path(KOV_SOURCE_DIR) / "src";

std::vector<include_line> all_includes() {
    std::vector<include_line> found;
    const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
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
            if (std::regex_search(text, match, include)) { found.push_back({file, number, match[1].str()}); }
        }
    }
    std::sort(found.begin(), found.end(),
              [](const include_line& a, const include_line& b) { return std::tie(a.file, a.line) < std::tie(b.file, b.line); });
    return found;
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
