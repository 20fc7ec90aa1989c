// The operations split into a dialog and a core: outside the dialog files
// (`*_dialog.*`), exchange/ and copy/ include no prompt header and name
// neither `presets` nor `run_mode`; the commands of check-in, check-out and
// the copies build their requests from their arguments, not through
// `presets`.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace kov::structure {
namespace {

namespace fs = std::filesystem;

const fs::path source_root = fs::path(KOV_SOURCE_DIR) / "src";

// The lines of `text` (numbered from 1) that include a prompt header or,
// outside a comment, name a process record a core must not touch.
std::vector<int> dialog_lines(const std::string& text) {
    const std::regex prompt_include(R"re(^\s*#\s*include\s*["<]ui/(keys|prompts|help)\.h[">])re");
    const std::regex record(R"re(\b(presets|run_mode)\b)re");
    std::vector<int> found;
    std::size_t start = 0;
    for (int number = 1; start <= text.size(); ++number) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        start = end + 1;
        const bool include = std::regex_search(line, prompt_include);
        if (const std::size_t comment = line.find("//"); comment != std::string::npos) { line.resize(comment); }
        if (include || std::regex_search(line, record)) { found.push_back(number); }
    }
    return found;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DialogSplit, TheScanFindsPromptIncludesAndRecordsOutsideComments) {
    struct scan_case {
        std::string text;
        std::vector<int> lines;
    };
    for (const scan_case& c : std::vector<scan_case>{
             {"#include \"ui/keys.h\"\n", {1}},
             {"#include <ui/prompts.h>\n#include \"ui/help.h\"", {1, 2}},
             {"#include \"ui/screen.h\"\nint x;\n", {}},
             {"x = presets.dest_dir;\n// presets in a comment\n", {1}},
             {"if (run_mode.escape_flag) {}\n", {1}},
             {"bool presets_like = false;  // no record named\n", {}},
         }) {
        EXPECT_EQ(dialog_lines(c.text), c.lines) << c.text;
    }
}

TEST(DialogSplit, CoresAndTheirCommandsAskNothingAndTakeNoPresets) {
    std::vector<fs::path> files;
    std::size_t dialogs = 0;
    for (const char* room : {"exchange", "copy"}) {
        for (const auto& entry : fs::directory_iterator(source_root / room)) {
            const std::string name = entry.path().filename().string();
            if (name.find("_dialog.") != std::string::npos) {
                ++dialogs;
                continue;
            }
            files.push_back(entry.path());
        }
    }
    for (const char* command : {"cmd_checkin.cpp", "cmd_checkout.cpp", "cmd_yuf2dos.cpp", "cmd_dos2dos.cpp",
                                "cmd_dos2yuf.cpp", "cmd_yuf2yuf.cpp"}) {
        files.push_back(source_root / "frame" / command);
    }
    ASSERT_GT(files.size(), 20u);
    EXPECT_GE(dialogs, 6u);  // check-in's, check-out's and the copies' dialogs, each a header and a source
    for (const fs::path& file : files) {
        ASSERT_TRUE(fs::exists(file)) << file;
        for (const int line : dialog_lines(read_text(file))) {
            ADD_FAILURE() << fs::relative(file, source_root).generic_string() << ":" << line
                          << ": a prompt header or a process record outside a dialog";
        }
    }
}

}  // namespace
}  // namespace kov::structure
