// ui/process_state.h is included only where one of its records is used: a
// file that names none of them has no business with the process-wide state,
// and an include of it for nothing hides which files touch that state.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace kov::structure {
namespace {

namespace fs = std::filesystem;

const fs::path source_root = fs::path(KOV_SOURCE_DIR) / "src";

// A file's text without its // comments and its #include lines.
std::string code_of(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::string code;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find("//"));
        if (line.find("#include") != std::string::npos) { continue; }
        code += line + '\n';
    }
    return code;
}

// What the header declares: its record types, its variables (inline, or
// extern with their one definition in the .cpp), its functions.
std::set<std::string> declared_names(const std::string& header_code) {
    const std::regex declaration(
        R"re((?:^|\n)\s*(?:struct\s+(\w+)\s*\{|(?:inline\s+(?:constexpr\s+)?|extern\s+)[\w:<>]+\s+(\w+)\s*[;={]|[\w:<>]+\s+(\w+)\s*\())re");
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(header_code.begin(), header_code.end(), declaration);
         it != std::sregex_iterator(); ++it) {
        for (std::size_t group = 1; group <= 3; ++group) {
            if ((*it)[group].matched) { names.insert((*it)[group].str()); }
        }
    }
    return names;
}

bool names_one_of(const std::string& code, const std::set<std::string>& names) {
    for (const std::string& name : names) {
        if (std::regex_search(code, std::regex("(^|[^\\w])" + name + "\\b"))) { return true; }
    }
    return false;
}

TEST(ProcessState, TheHeaderDeclaresItsRecords) {
    const std::set<std::string> names = declared_names(code_of(source_root / "ui/process_state.h"));
    for (const char* name : {"presets", "run_mode", "display", "start_place", "selected_drive", "copy_area",
                             "preset_values", "preset_capacity", "reset_process_state"}) {
        EXPECT_TRUE(names.contains(name)) << name;
    }
    EXPECT_FALSE(names.contains("drive_selection"));  // a header of its own
}

TEST(ProcessState, IncludedOnlyWhereARecordIsUsed) {
    const std::set<std::string> names = declared_names(code_of(source_root / "ui/process_state.h"));
    ASSERT_FALSE(names.empty());
    const std::regex include_line(R"re(^\s*#\s*include\s*"ui/process_state\.h")re");
    int includers = 0;
    for (const auto& entry : fs::recursive_directory_iterator(source_root)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) { continue; }
        const std::string file = fs::relative(entry.path(), source_root).generic_string();
        std::ifstream in(entry.path());
        std::string line;
        bool includes = false;
        while (!includes && std::getline(in, line)) { includes = std::regex_search(line, include_line); }
        if (!includes) { continue; }
        ++includers;
        EXPECT_TRUE(names_one_of(code_of(entry.path()), names))
            << file << ": includes ui/process_state.h and uses none of its records";
    }
    EXPECT_GT(includers, 0);
}

TEST(ProcessState, AUseIsANameOfItsOwn) {
    const std::set<std::string> names = {"presets", "display"};
    EXPECT_TRUE(names_one_of("    presets.kov_name.clear();\n", names));
    EXPECT_TRUE(names_one_of("screen(0, display.main_attribute, 0, 25);\n", names));
    EXPECT_FALSE(names_one_of("bool displayed = false;\n", names));
    EXPECT_FALSE(names_one_of("request.my_presets = {};\n", names));
}

}  // namespace
}  // namespace kov::structure
