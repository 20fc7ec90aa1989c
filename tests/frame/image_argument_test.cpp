// A disc image named where YUFCAT, VERIFY, YUF2DOS, DOS2YUF and INITIALIZE
// expect a drive: the command runs as it does on a floppy drive that --drive
// put the image into, and names it that drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "copy/copy_fixtures.h"
#include "frame/command_line.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/machine.h"
#include "support/test_machine.h"
#include "ui/text.h"

namespace kov::testing {
namespace {

namespace fs = std::filesystem;

// The dates every run stamps are those of one fixed moment.
class fixed_clock {
public:
    fixed_clock() { ::setenv("SOURCE_DATE_EPOCH", "1057062896", 1); }
    ~fixed_clock() { ::unsetenv("SOURCE_DATE_EPOCH"); }
    fixed_clock(const fixed_clock&) = delete;
    fixed_clock& operator=(const fixed_clock&) = delete;
};

// The files of every case: a YUF disc with two files, a KOV directory to copy
// onto it, a directory whose name looks like an image, and a text file.
void make_fixture(test_machine& m) {
    yuf_disc disc;
    disc.add_file("DEMO", 0xE971, 3, 5);
    disc.add_file("PROG", 0xE950, 1, 9);
    disc.save(m.path("disc.img"));
    write_text_file(m.path("memo.txt"), "one line\n");
    fs::create_directories(m.path("work"));
    fs::create_directories(m.path("cat.img"));
    fs::create_directories(m.path("out"));
    output_capture quiet;
    ASSERT_EQ(run_command_line({"kov", "CI", "memo.txt", "work", "/B", "/Q"}), 0) << quiet.err();
    ASSERT_EQ(run_command_line({"kov", "CI", "memo.txt", "cat.img", "/NCATALOGUED", "/B", "/Q"}), 0) << quiet.err();
    write_text_file(m.path("notes.txt"), "not a disc\n");
}

struct outcome {
    int code = -1;
    std::string out, err;
    std::vector<std::uint8_t> disc;     // disc.img afterwards
    std::vector<std::uint8_t> new_disc; // new.imd afterwards
    std::vector<std::uint8_t> copied;   // out/KOVYUF.DIR afterwards
    std::string drive_a;                // what drive A: holds afterwards
    std::string root;                   // the test root it ran in
};

// The names in a KOVYUF.DIR (its label has the layout of a disc's).
std::vector<std::string> kov_names(const std::vector<std::uint8_t>& directory_file) {
    std::vector<std::string> names;
    if (directory_file.size() < 512) { return names; }
    for (const entry_bytes& e : disc_entries(directory_file)) { names.push_back(entry_name(e)); }
    return names;
}

std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) { text += (text.empty() ? "" : " ") + a; }
    return text;
}

std::vector<std::uint8_t> bytes_if_there(const fs::path& p) {
    return fs::exists(p) ? read_bytes(p) : std::vector<std::uint8_t>{};
}

// An IMD file without its comment, where libdsk writes the time of the save.
std::vector<std::uint8_t> imd_without_comment(std::vector<std::uint8_t> imd) {
    const auto end = std::find(imd.begin(), imd.end(), std::uint8_t{0x1A});
    imd.erase(imd.begin(), end);
    return imd;
}

// Runs a command line on a fresh machine with the fixture; `setup` maps
// drives, `args` builds the arguments from the test root. Enter answers a
// prompt.
outcome run_on_fixture(const std::function<void(test_machine&)>& setup,
                       const std::function<std::vector<std::string>(const std::string& root)>& args) {
    test_machine m;
    make_fixture(m);
    setup(m);
    std::vector<std::string> line = {"kov"};
    const std::vector<std::string> rest = args(m.root().string());
    line.insert(line.end(), rest.begin(), rest.end());
    key_script keys{key_enter};
    output_capture capture;
    outcome result;
    result.code = run_command_line(line);
    result.out = capture.out();
    result.err = capture.err();
    result.drive_a = machine().drive_path[0];
    result.root = m.root().string();
    machine_end_operation();
    result.disc = bytes_if_there(m.path("disc.img"));
    result.new_disc = bytes_if_there(m.path("new.imd"));
    result.copied = bytes_if_there(m.path("out/KOVYUF.DIR"));
    return result;
}

// How an image can be named: as typed in its directory, by its Unix path,
// by its DOS path on C:, with a drive letter, and (an existing file) in
// another case.
struct naming {
    const char* what;
    bool existing_only;  // a new file gets the name as typed
    std::function<std::string(const std::string& root, const std::string& name)> spell;
};
const std::vector<naming> namings = {
    {"relative", false, [](const std::string&, const std::string& name) { return name; }},
    {"unix absolute", false, [](const std::string& root, const std::string& name) { return root + "/" + name; }},
    {"dos absolute", false,
     [](const std::string& root, const std::string& name) { return "C:" + root + "/" + name; }},
    {"drive letter", false, [](const std::string&, const std::string& name) { return "c:" + name; }},
    {"other case", true,
     [](const std::string&, const std::string& name) {
         std::string upper = name;
         upcase(upper);
         return upper;
     }},
};

// The five commands with the drive (or the named image) in its place.
struct command_form {
    const char* image;  // the file named
    std::function<std::vector<std::string>(const std::string& drive)> args;
};
const std::vector<command_form> commands = {
    {"disc.img", [](const std::string& d) { return std::vector<std::string>{"YUFCAT", d}; }},
    {"disc.img", [](const std::string& d) { return std::vector<std::string>{"VERIFY", d}; }},
    {"disc.img", [](const std::string& d) { return std::vector<std::string>{"Y2D", d, "out", "/Q"}; }},
    {"disc.img", [](const std::string& d) { return std::vector<std::string>{"DOS2YUF", "work", d, "/Q"}; }},
    {"disc.img", [](const std::string& d) { return std::vector<std::string>{"INIT", d, "/3", "/Q"}; }},
    {"new.imd", [](const std::string& d) { return std::vector<std::string>{"INITIALIZE", d, "/2", "/Q"}; }},
};

TEST(ImageArgument, RunsAsOnTheDriveThatHoldsIt) {
    const fixed_clock clock;
    for (const command_form& command : commands) {
        // The drive form: --drive A=image, then A: (INIT takes the letter alone).
        const outcome by_drive = run_on_fixture([&](test_machine& m) { m.map('A', command.image); },
                                                [&](const std::string&) {
                                                    const auto args = command.args("A:");
                                                    return args[0].starts_with("INIT")
                                                               ? command.args("A")
                                                               : args;
                                                });
        const std::string label = command.args("A:")[0] + " " + command.image;
        for (const naming& name : namings) {
            if (name.existing_only && std::string(command.image) == "new.imd") { continue; }
            const outcome by_name = run_on_fixture([](test_machine&) {}, [&](const std::string& root) {
                return command.args(name.spell(root, command.image));
            });
            const std::string what = label + " (" + name.what + ")";
            EXPECT_EQ(by_name.code, by_drive.code) << what << ": " << by_name.err;
            EXPECT_EQ(by_name.out, by_drive.out) << what;
            EXPECT_EQ(by_name.err, by_drive.err) << what;
            EXPECT_EQ(by_name.disc, by_drive.disc) << what;
            EXPECT_EQ(imd_without_comment(by_name.new_disc), imd_without_comment(by_drive.new_disc)) << what;
            EXPECT_EQ(by_name.copied, by_drive.copied) << what;
            EXPECT_EQ(by_name.drive_a, by_drive.drive_a) << what;
        }
    }
}

// What the drive form does with the fixture, so that the comparison above
// compares work done: the listing, the copies both ways and the format.
TEST(ImageArgument, TheNamedDiscIsListedCopiedAndFormatted) {
    const fixed_clock clock;
    const auto none = [](test_machine&) {};
    const outcome listed = run_on_fixture(none, [](const std::string&) {
        return std::vector<std::string>{"YUFCAT", "disc.img"};
    });
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_EQ(listed.out,
              "VOLUME LABEL: KOV_A \n"
              "FILE NAME PRO TYPE  REC/FILE BYTE/REC ADDRESS     DATE     TIME\n"
              "\n"
              "DEMO       *  BIN          3      256      18                  \n"
              "PROG       *  PROG         1      256      21                  \n"
              "\n");

    const outcome verified = run_on_fixture(none, [](const std::string&) {
        return std::vector<std::string>{"VERIFY", "disc.img"};
    });
    EXPECT_EQ(verified.code, 1);
    EXPECT_EQ(verified.err,
              "Cannot access disc!\nDrive A holds a YUF disc: VERIFY checks a KOV directory. List the disc with "
              "YUFCAT A: or copy it into a directory with Y2D A: DIR.\n");

    const outcome copied = run_on_fixture(none, [](const std::string&) {
        return std::vector<std::string>{"Y2D", "disc.img", "out", "/Q"};
    });
    EXPECT_EQ(copied.code, 0) << copied.err;
    EXPECT_EQ(kov_names(copied.copied), (std::vector<std::string>{"DEMO      ", "PROG      "}));

    const outcome written = run_on_fixture(none, [](const std::string&) {
        return std::vector<std::string>{"D2Y", "work", "disc.img", "/Q"};
    });
    EXPECT_EQ(written.code, 0) << written.err;
    // The disc now holds the directory's one file instead of its own.
    const auto entries = disc_entries(written.disc);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entry_name(entries[0]), "MEMOTXT   ");

    const outcome formatted = run_on_fixture(none, [](const std::string&) {
        return std::vector<std::string>{"INIT", "new.imd", "/3", "/Q"};
    });
    EXPECT_EQ(formatted.code, 0) << formatted.err;
    EXPECT_EQ(formatted.out,
              "Please insert a disk in drive A and hit [Enter] to continue\nHit any other key to quit.\n");
    ASSERT_GE(formatted.new_disc.size(), 4u);
    EXPECT_EQ(std::string(formatted.new_disc.begin(), formatted.new_disc.begin() + 4), "IMD ");
    EXPECT_NE(formatted.drive_a.find("new.imd"), std::string::npos) << formatted.drive_a;
}

TEST(ImageArgument, WhatNamesNoImageKeepsItsMeaning) {
    const fixed_clock clock;
    struct row {
        std::vector<std::string> args;
        int code;
        std::string out;
        std::string err;
    };
    const std::string invalid = "Invalid parameter value!\n";
    const std::string no_file = ": there is no such file, and it is not a drive (a letter and \":\").\n";
    const std::string no_image =
        ": it is not a disc image (IMD, EDSK, CPCEMU DSK, LDBS, HFE, SCP, KryoFlux stream, HxC MFM, a kind libdsk "
        "reads such as TeleDisk, or a YUF disc of 256-byte sectors as a flat file).\n";
    const std::string prompt_b = "Please insert a disk in drive B and hit [Enter] to continue\nHit any other key to quit.\n";
    const std::vector<row> table = {
        // A directory of an image's name is listed as the directory it is.
        {{"YUFCAT", "cat.img"}, 0,
         "VOLUME LABEL: KOV_C \n"
         "FILE NAME PRO TYPE  REC/FILE BYTE/REC ADDRESS  Dos file name    DATE     TIME\n"
         "\n"
         "CATALOGUED    BIN          1      256      26  CATALOGU.ED     1-Jul-03 12:34\n"
         "\n",
         ""},
        {{"YUFCAT", "missing.img"}, 1, "", "Cannot open file missing.img\\KOVYUF.DIR.\nThere is no directory missing.img.\n"},
        {{"VERIFY", "missing.img"}, 1, "", "Cannot open file missing.img\\KOVYUF.DIR.\nThere is no directory missing.img.\n"},
        // Refused with a line that says why.
        {{"Y2D", "missing.img", "out"}, 1, "", invalid + "Cannot use missing.img" + no_file},
        {{"D2Y", "work", "missing.img"}, 1, "", invalid + "Cannot use missing.img" + no_file},
        {{"INIT", "missing.txt"}, 1, "",
         invalid + "Cannot use missing.txt: there is no such file, and its extension names no kind of disc image "
                   "that INITIALIZE makes (.imd, .dsk, .ldbs, .img, .raw or .hfe, also with .gz or .bz2).\n"},
        {{"YUFCAT", "notes.txt"}, 1, "", "Cannot open file notes.txt\\KOVYUF.DIR.\nnotes.txt is a file, not a directory.\n"},
        {{"VERIFY", "notes.txt"}, 1, "", "Cannot open file notes.txt\\KOVYUF.DIR.\nnotes.txt is a file, not a directory.\n"},
        {{"Y2D", "notes.txt", "out"}, 1, "", invalid + "Cannot use notes.txt" + no_image},
        {{"D2Y", "work", "notes.txt"}, 1, "", invalid + "Cannot use notes.txt" + no_image},
        {{"INIT", "notes.txt"}, 1, "", invalid + "Cannot use notes.txt" + no_image},
        // One or two characters are a drive, even where a file has that
        // name: the empty drive B: is formatted, not the image b.
        {{"INIT", "b"}, 1, prompt_b + "Formatting track 0 side 0        \n", "Formatting failed.\n"},
    };
    for (const row& r : table) {
        const outcome result = run_on_fixture(
            [](test_machine& m) { write_bytes(m.path("b"), read_bytes(m.path("disc.img"))); },
            [&](const std::string&) { return r.args; });
        const std::string what = joined(r.args);
        EXPECT_EQ(result.code, r.code) << what;
        EXPECT_EQ(result.out, r.out) << what;
        EXPECT_EQ(result.err, r.err) << what;
        EXPECT_EQ(result.drive_a, "") << what;  // no drive was given an image
        EXPECT_TRUE(result.new_disc.empty()) << what;
    }
}

TEST(ImageArgument, NoFreeFloppyDrive) {
    const fixed_clock clock;
    struct machine_row {
        const char* what;
        std::function<void(test_machine&)> setup;
        std::string message;  // %s: the image's host path
    };
    const std::vector<machine_row> machines = {
        {"A: and B: mapped",
         [](test_machine& m) {
             fs::create_directories(m.path("da"));
             fs::create_directories(m.path("db"));
             m.map('A', "da");
             m.map('B', "db");
         },
         "No free floppy drive for the disc image %s: --drive maps A: and B:.\n"},
        {"one floppy, mapped",
         [](test_machine& m) {
             fs::create_directories(m.path("da"));
             machine().floppies = 1;
             m.map('A', "da");
         },
         "No free floppy drive for the disc image %s: --drive maps A:.\n"},
        {"no floppies",
         [](test_machine& m) {
             machine().floppies = 0;
             m.apply();
         },
         "No floppy drive for the disc image %s: the machine has none (--floppies 0).\n"},
    };
    for (const machine_row& machine_case : machines) {
        for (const command_form& command : commands) {
            const outcome result = run_on_fixture(machine_case.setup, [&](const std::string&) {
                return command.args(command.image);
            });
            const std::string what = std::string(machine_case.what) + ": " + joined(command.args(command.image));
            std::string expected = machine_case.message;
            expected.replace(expected.find("%s"), 2, result.root + "/" + command.image);
            EXPECT_EQ(result.code, 1) << what;
            EXPECT_EQ(result.out, "") << what;
            EXPECT_EQ(result.err, expected) << what;
            EXPECT_TRUE(result.new_disc.empty()) << what;
        }
    }
}

}  // namespace
}  // namespace kov::testing
