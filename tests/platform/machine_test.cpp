// The machine options: which drive holds what, how many floppy drives the
// BIOS reports, and the clear refusal of a bad option.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "frame/program_options.h"
#include "platform/machine.h"
#include "ui/process_state.h"
#include "platform/media/floppy_images.h"
#include "support/test_machine.h"
#include "ui/output_record.h"

namespace kov {
namespace {

using testing::test_machine;

// Hands argument lists to take_program_options and checks the words it gives back, the settings it
// stores in machine() and output, and its refusals. A refusal is an empty result with a message in
// error. The settings are shared by the whole test binary and outlive a call, so the tables that
// expect exact flags reset both objects before each row. Two more tests go further out: one runs
// the built program for its exit status and message, another reads the BIOS equipment word that
// follows from the settings.
TEST(Machine, OptionsUpToTheirEndAreTaken) {
    test_machine m;
    std::filesystem::create_directories(m.path("disc"));
    const std::string dir = m.path("disc").string();
    std::string error;
    // The value may follow as the next word or after an equals sign, and the drive letter may be
    // in lower case.
    const auto rest = take_program_options(
        {"kov", "--drive", "a=" + dir, "--drive=E=" + dir, "--floppies", "1", "--free", "C=4096",
         "YUF2DOS", "A:", "--", "--drive", "x", "--"},
        output, error);
    ASSERT_TRUE(rest) << error;
    // "--" ends the options: the words after it are the command's, and it
    // stays in its place, where it ends the command's options too.
    EXPECT_EQ(*rest, (std::vector<std::string>{"kov", "YUF2DOS", "A:", "--", "--drive", "x", "--"}));
    // Drives are indexed from A as 0, so a= fills entry 0, E= entry 4, and the C of --free entry
    // 2.
    EXPECT_EQ(machine().drive_path[0], dir);
    EXPECT_EQ(machine().drive_path[4], dir);
    EXPECT_EQ(machine().floppies, 1);
    EXPECT_EQ(machine().free_limit[2], 4096u);
    EXPECT_EQ(floppy_drive_content(0), floppy_content::host_directory);
    EXPECT_EQ(floppy_drive_content(1), floppy_content::empty);

    // --help is the program's own; an image that does not exist yet is a blank disc.
    const auto help = take_program_options({"kov", "--drive", "B=" + m.path("new.img").string(), "--help"}, output, error);
    ASSERT_TRUE(help) << error;
    EXPECT_EQ(*help, (std::vector<std::string>{"kov", "--help"}));
    EXPECT_EQ(floppy_drive_content(1), floppy_content::image);
}

TEST(Machine, OptionsAnywhereOnTheLine) {
    test_machine m;
    const std::string dir = m.path(".").string();
    // One command line, the words that must be left for the command, and the switches that must be
    // on afterwards.
    struct row {
        std::vector<std::string> args;
        std::vector<std::string> rest;
        bool json, map, status;
    };
    // Options are taken from behind the command word as well, and their order does not matter.
    // Only words with two leading dashes count: -x, /B and a single dash pass through to the
    // command. After "--" nothing is taken, so the --json there stays a word and the flag stays
    // off.
    const std::vector<row> rows = {
        {{"kov", "YUFCAT", "--json", "kovdir"}, {"kov", "YUFCAT", "kovdir"}, true, false, false},
        {{"kov", "YUFCAT", "disc.imd", "--map"}, {"kov", "YUFCAT", "disc.imd"}, false, true, false},
        {{"kov", "VERIFY", "work", "--status", "--json"}, {"kov", "VERIFY", "work"}, true, false, true},
        {{"kov", "Y2D", "A:", "--drive", "A=" + dir, "work"}, {"kov", "Y2D", "A:", "work"}, false, false, false},
        {{"kov", "CI", "--help", "x"}, {"kov", "--help", "CI", "x"}, false, false, false},  // the program's, first
        {{"kov", "CI", "--", "--json", "/B"}, {"kov", "CI", "--", "--json", "/B"}, false, false, false},
        {{"kov", "CI", "x", "--"}, {"kov", "CI", "x"}, false, false, false},  // nothing after it: dropped
        {{"kov", "CI", "-x", "/B", "-"}, {"kov", "CI", "-x", "/B", "-"}, false, false, false},
    };
    for (const row& r : rows) {
        // Without the reset the --json of the first row would still be on in the second, which
        // expects it off.
        machine() = machine_config{};
        output = output_policy{};
        std::string error;
        const auto rest = take_program_options(r.args, output, error);
        // The message reads args[1], so each row needs at least two words.
        ASSERT_TRUE(rest) << r.args[1] << ": " << error;
        EXPECT_EQ(*rest, r.rest);
        EXPECT_EQ(output.json, r.json);
        EXPECT_EQ(output.map, r.map);
        EXPECT_EQ(output.status, r.status);
    }
    machine() = machine_config{};
        output = output_policy{};
    std::string error;
    EXPECT_FALSE(take_program_options({"kov", "YUFCAT", "work", "--jsn"}, output, error));
    EXPECT_NE(error.find("--jsn"), std::string::npos) << error;  // an unknown word is named
}

TEST(Machine, JsonAndMapAreSwitchesWithoutValue) {
    test_machine m;
    // A pointer to member pairs each option with the flag it sets, so that one loop can check
    // both.
    const std::vector<std::pair<std::string, bool output_policy::*>> table = {{"--json", &output_policy::json},
                                                                              {"--map", &output_policy::map}};
    for (const auto& [option, flag] : table) {
        machine() = machine_config{};
        output = output_policy{};
        std::string error;
        const auto rest = take_program_options({"kov", option, "YUFCAT", "A:"}, output, error);
        ASSERT_TRUE(rest) << option << ": " << error;
        EXPECT_EQ(*rest, (std::vector<std::string>{"kov", "YUFCAT", "A:"}));
        EXPECT_TRUE(output.*flag) << option;
        // Unequal means that exactly one of the two is on.
        EXPECT_NE(output.json, output.map) << option;  // the other one stays off
    }
}

TEST(Machine, BadOptionsAreRefusedWithAMessage) {
    test_machine m;
    // Each row breaks one rule: a missing value, a letter or count out of range, a path that is
    // not there, a number with a suffix, an unknown option, a switch given a value, or --json
    // together with --map. Q=/tmp fails by its letter alone. The missing path is given for D,
    // because a missing image for B is taken as a blank disc in the first test.
    const std::vector<std::vector<std::string>> table = {
        {"kov", "--drive"},
        {"kov", "--drive", "Q=/tmp", "FOO"},
        {"kov", "--drive", "D=/nonexistent-dir", "FOO"},
        {"kov", "--drive", "A", "FOO"},
        {"kov", "--drive", "A=", "FOO"},
        {"kov", "--floppies", "3"},
        {"kov", "--free", "C=12k"},
        {"kov", "--free", "C"},
        {"kov", "--disc", "A=x"},
        {"kov", "--json=yes", "YUFCAT"},
        {"kov", "--status=1", "VERIFY"},
        {"kov", "YUFCAT", "--bogus"},
        {"kov", "--json", "--map", "YUFCAT", "A:"},
    };
    for (const auto& args : table) {
        std::string error;
        // The first row has only two words, so args[2] may be read only after the size check.
        EXPECT_FALSE(take_program_options(args, output, error)) << args[1] << " " << (args.size() > 2 ? args[2] : "");
        EXPECT_FALSE(error.empty());
        // The message must stay on one line, without a line break of its own at the end.
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    std::string error;
    // The message has to repeat the value as it was typed and give the range of letters allowed.
    take_program_options({"kov", "--drive", "Q=/nonexistent-dir", "FOO"}, output, error);
    EXPECT_NE(error.find("Q=/nonexistent-dir"), std::string::npos) << error;
    EXPECT_NE(error.find("A..P"), std::string::npos) << error;
}

TEST(Machine, BinaryExitsOneOnABadOption) {
    test_machine m;
    for (const std::string args : {" --drive Q=/nonexistent-dir FOO", " --drive"}) {
        // Input comes from /dev/null so that the program cannot wait for a key. The output names
        // are relative and err.txt is read back through m.path, so the test relies on the working
        // directory being that of test_machine. Each args begins with a space to part it from the
        // program's path.
        const std::string command = std::string(KOV_BINARY) + args + " </dev/null >out.txt 2>err.txt";
        const int status = std::system(command.c_str());
        // std::system returns a wait status, not the exit code; WEXITSTATUS has a meaning only
        // when the process ended by exiting.
        ASSERT_TRUE(WIFEXITED(status)) << args;
        EXPECT_EQ(WEXITSTATUS(status), 1) << args;
        const auto err = testing::read_bytes(m.path("err.txt"));
        const std::string text(err.begin(), err.end());
        // With a start position of 0, rfind can match only at the very beginning, which makes it a
        // prefix test.
        EXPECT_EQ(text.rfind("kov: ", 0), 0u) << text;
        EXPECT_NE(text.find("--drive"), std::string::npos) << text;
    }
}

// Bit 0 says that there are floppy drives, and bits 6-7 hold their number less one. Two drives
// give 0x40 + 0x20 + 0x01 = 0x61, one gives 0x21, and none leaves only the display bits, 0x20.
TEST(Machine, EquipmentListReportsTheFloppyDrives) {
    test_machine m;
    // Bits 4-5: 10b colour display, also for a terminal without colour,
    // which keeps the colour display's two pages.
    const struct {
        int floppies;
        bool monochrome;
        std::uint16_t word;
    } table[] = {{2, false, 0x0061}, {1, false, 0x0021}, {0, false, 0x0020}, {2, true, 0x0061}, {0, true, 0x0020}};
    for (const auto& c : table) {
        machine().floppies = c.floppies;
        machine().colourless_terminal = c.monochrome;
        m.apply();
        EXPECT_EQ(bios_equipment_list(), c.word) << c.floppies << " " << c.monochrome;
    }
}

TEST(Machine, HelpNamesEveryOptionWithAnExample) {
    const std::string help = options_help();
    // The words are searched for exactly, spacing included, so a change of wording in the help has
    // to be made here too.
    for (const char* word : {"--drive X=PATH", "--floppies N", "--free X=BYTES", "kov --drive A=disc.imd YUF2DOS A: work"}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
}

}  // namespace
}  // namespace kov
