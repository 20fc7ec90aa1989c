// The manual page says what --help says: the same commands and arguments,
// options and machine options, and what --help leaves to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frame/command_line.h"
#include "platform/screen/console.h"
#include "support/test_machine.h"

namespace kov {
namespace {

// The arguments of a macro line, quotes taken out.
std::vector<std::string> macro_arguments(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool in_word = false;
    for (const char c : line) {
        if (c == '"') {
            quoted = !quoted;
            in_word = true;
        } else if (c == ' ' && !quoted) {
            if (in_word) { words.push_back(word); }
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) { words.push_back(word); }
    return words;
}

// The page's text roughly as man shows it: font changes and macro names
// taken out (the arguments of .BR and its kin run together, of others are
// joined by blanks), "\-" and "\e" read as "-" and "\", every run of
// blanks and line breaks one blank.
std::string manual_page_text() {
    std::ifstream in(std::string(KOV_SOURCE_DIR) + "/docs/kov.1");
    std::string text;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(".")) {
            const std::size_t blank = line.find(' ');
            const std::string macro = line.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
            std::vector<std::string> words =
                macro_arguments(blank == std::string::npos ? std::string() : line.substr(blank + 1));
            const bool alternating = macro.size() == 2 && macro != "TP" && macro != "SH" && macro != "PP" &&
                                     macro != "TH" && macro != "br" && macro != "nf" && macro != "fi";
            line.clear();
            for (std::size_t i = 0; i < words.size(); ++i) { line += (i == 0 || alternating ? "" : " ") + words[i]; }
        }
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                const char next = line[i + 1];
                if (next == 'f' && i + 2 < line.size()) {
                    i += 2;  // \fB, \fI, \fR
                } else {
                    text += next == 'e' ? '\\' : next;
                    ++i;
                }
            } else {
                text += line[i];
            }
        }
        text += ' ';
    }
    std::string collapsed;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\t';
        if (!blank || (!collapsed.empty() && collapsed.back() != ' ')) { collapsed += blank ? ' ' : c; }
    }
    return collapsed;
}

TEST(ManualPage, SaysWhatTheHelpSays) {
    testing::test_machine machine;
    output_capture capture;
    ASSERT_EQ(run_command_line({"kov", "--help"}), 0);
    const std::string help = capture.out();
    const std::string page = manual_page_text();
    ASSERT_FALSE(page.empty());
    struct row {
        std::string in_help;
        std::string in_page;
    };
    const std::vector<row> rows = {
        {"-h, --help", "-h, --help"},
        {"-V, --version", "-V, --version"},
        {"CHECKIN|CI file [dir] options", "CHECKIN | CI file [directory] options"},
        {"CHECKOUT|CO dir name [dest] [/N] [/S]", "CHECKOUT | CO directory kovname [destination] [/N] [/S]"},
        {"PACK [dir...]", "PACK [directory ...]"},
        {"YUFCAT [dir|drive: ...]", "YUFCAT [directory | drive: ...]"},
        {"VERIFY [dir|drive: ...]", "VERIFY [directory | drive: ...]"},
        {"YUF2DOS|Y2D drive: [dir]", "YUF2DOS | Y2D drive: [directory]"},
        {"DOS2YUF|D2Y dir drive:", "DOS2YUF | D2Y directory drive:"},
        {"DOS2DOS|D2D dir [dir]", "DOS2DOS | D2D source [destination]"},
        {"INITIALIZE|INIT drive [/1|/2|/3] [/In]", "INITIALIZE | INIT drive [/1 | /2 | /3] [/In]"},
        {"/DATA /P /S load exec /T /TEXT /U", "/S load exec SYSTM"},
        {"--drive X=PATH", "--drive X=PATH"},
        {"--floppies N", "--floppies N"},
        {"--free X=BYTES", "--free X=BYTES"},
        {"(/NS, /N/S, /Q,", "/NS, /N/S,"},
        {"not only single letters between its slashes", "not only single letters between its slashes"},
        {"--status         VERIFY exits 2", "VERIFY exits with status 2"},
        {"-- ends them", "ends them"},
        {"Names typed for host files and directories keep their spelling", "keeps that spelling"},
        {"ESCDELAY", " ESCDELAY "},
        {"KOV_LOCK_TIMEOUT", " KOV_LOCK_TIMEOUT "},
        {"NO_COLOR", " NO_COLOR "},
        {"SOURCE_DATE_EPOCH", " SOURCE_DATE_EPOCH "},
        // The image formats: the ones written, and those only read.
        // An image named where a drive is expected.
        {"kov YUFCAT disc.imd", "kov YUFCAT disc.imd"},
        {"echo | kov INIT new.imd /3", "echo | kov INIT new.imd /3"},
        {"disc image formats", "IMD (ImageDisk), EDSK (extended CPC DSK), CPCEMU DSK, LDBS"},
        {"disc image formats", "Teledisk (TD0), CopyQM (CQM), ApriDisk, Quick Release Sector Transfer (QRST) and SAP"},
    };
    for (const row& r : rows) {
        EXPECT_NE(help.find(r.in_help), std::string::npos) << "help: " << r.in_help;
        EXPECT_NE(page.find(r.in_page), std::string::npos) << "manual page: " << r.in_page;
    }
}

// The lines of an example that run the program: the manual page's EXAMPLES
// (its "\-" read as "-") and the README's indented command lines, those
// with a "$" prompt left out (tests/scripts/readme_examples.sh runs them),
// and so are the completion keys ("<Tab>") and the synopsis ("[...]").
std::vector<std::string> example_command_lines() {
    std::vector<std::string> lines;
    std::ifstream page(std::string(KOV_SOURCE_DIR) + "/docs/kov.1");
    bool in_examples = false;
    for (std::string line; std::getline(page, line);) {
        if (line.starts_with(".SH")) { in_examples = line == ".SH EXAMPLES"; }
        if (!in_examples || line.starts_with(".")) { continue; }
        std::string plain;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) { ++i; }
            plain += line[i];
        }
        lines.push_back(plain);
    }
    std::ifstream readme(std::string(KOV_SOURCE_DIR) + "/README.md");
    for (std::string line; std::getline(readme, line);) {
        if (!line.starts_with("    ") || line.find_first_of("<[") != std::string::npos) { continue; }
        const std::string text = line.substr(4);
        if (text.starts_with("kov ") || text.starts_with("../build/kov ") || text.starts_with("echo | kov ")) {
            lines.push_back(text);
        }
    }
    return lines;
}

std::vector<std::string> words_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) { words.push_back(word); }
    return words;
}

std::string upper(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Every example names only commands, machine options and slash options that
// --help lists, and gives each machine option its value.
TEST(ManualPage, ExamplesUseWhatTheProgramHas) {
    testing::test_machine machine;
    output_capture capture;
    ASSERT_EQ(run_command_line({"kov", "--help"}), 0);
    const std::string help = capture.out();

    // Command names and aliases: the first word of a help line indented by
    // two blanks, when it is all capitals ("CHECKIN|CI").
    std::set<std::string> commands;
    // Machine options, and those that take a value ("--drive X=PATH").
    std::set<std::string> options;
    std::set<std::string> with_value;
    std::istringstream help_lines(help);
    for (std::string line; std::getline(help_lines, line);) {
        const std::vector<std::string> words = words_of(line);
        if (words.empty() || !line.starts_with("  ") || line.starts_with("   ")) { continue; }
        if (words[0].starts_with("--")) {
            options.insert(words[0]);
            if (words.size() > 1 && std::isupper(static_cast<unsigned char>(words[1][0])) != 0) {
                with_value.insert(words[0]);
            }
        } else if (upper(words[0]) == words[0] && std::isalpha(static_cast<unsigned char>(words[0][0])) != 0) {
            std::istringstream names(words[0]);
            for (std::string name; std::getline(names, name, '|');) { commands.insert(name); }
        }
    }
    ASSERT_TRUE(commands.contains("YUFCAT") && commands.contains("D2Y") && options.contains("--drive"));

    const std::vector<std::string> lines = example_command_lines();
    ASSERT_GE(lines.size(), 10U);
    for (const std::string& line : lines) {
        const std::vector<std::string> words = words_of(line);
        auto word = std::ranges::find_if(words, [](const std::string& w) { return w == "kov" || w.ends_with("/kov"); });
        ASSERT_NE(word, words.end()) << line;
        std::string command;
        for (++word; word != words.end() && !word->starts_with("#"); ++word) {
            if (word->starts_with("--")) {
                EXPECT_TRUE(options.contains(*word)) << "unknown machine option " << *word << " in: " << line;
                if (with_value.contains(*word) && ++word == words.end()) {
                    ADD_FAILURE() << "no value after the option in: " << line;
                    break;
                }
            } else if (command.empty()) {
                command = upper(*word);
                EXPECT_TRUE(commands.contains(command)) << "unknown command " << *word << " in: " << line;
            } else if (word->starts_with("/") && word->find('/', 1) == std::string::npos) {
                // A slash option (a host path has a further slash): its
                // letters up to a digit or value, as --help writes them.
                std::string option = upper(*word);
                if (option.starts_with("/N") || option.starts_with("/I")) { option.resize(2); }
                EXPECT_NE(help.find(option), std::string::npos) << "unknown option " << *word << " in: " << line;
            }
        }
        EXPECT_FALSE(command.empty()) << "no command in: " << line;
    }
}

// The page renders without a warning from groff (a stray control byte, an
// unknown macro or escape): what man shows is what was written.
TEST(ManualPage, RendersWithoutWarnings) {
    if (std::system("command -v groff >/dev/null 2>&1") != 0) { GTEST_SKIP() << "groff is not installed"; }
    const std::string page = std::string(KOV_SOURCE_DIR) + "/docs/kov.1";
    std::ifstream in(page, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(std::ranges::none_of(bytes, [](unsigned char c) { return c < 0x20 && c != '\n'; }))
        << "a control byte in the page";
    const testing::test_machine machine;
    const std::string warnings = machine.path("groff.txt").string();
    const std::string command = "groff -man -ww -z '" + page + "' 2>'" + warnings + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    const auto said = testing::read_bytes(warnings);
    EXPECT_EQ(std::string(said.begin(), said.end()), "");
}

// --help names every kind of image INIT makes and every kind the program reads.
TEST(ManualPage, HelpNamesEveryImageKind) {
    testing::test_machine machine;
    output_capture capture;
    ASSERT_EQ(run_command_line({"kov", "--help"}), 0);
    const std::string help = capture.out();
    for (const char* kind : {".imd", ".dsk", ".ldbs", ".img", ".raw", ".hfe", ".gz", ".bz2", "IMD", "EDSK", "LDBS",
                             "TeleDisk", "CopyQM", "SCP", "KryoFlux", "HFE", "HxC MFM"}) {
        EXPECT_NE(help.find(kind), std::string::npos) << kind;
    }
}

}  // namespace
}  // namespace kov
