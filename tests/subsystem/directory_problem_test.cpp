// A KOVYUF.DIR that cannot be read whole: every command that meets it says
// which file and what is wrong with it, changes nothing, and exits 1; with
// --json, VERIFY and YUFCAT still answer with a document that is not clean.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/binary_run.h"
#include "support/test_machine.h"

namespace kov {
namespace {

using testing::read_bytes;
using testing::run_kov;
using testing::test_machine;
using testing::write_bytes;

using bytes = std::vector<std::uint8_t>;

// A directory with two files, checked in by the program itself; its
// KOVYUF.DIR then damaged by `damage`.
struct damaged_directory {
    test_machine machine;
    bytes whole;

    damaged_directory() {
        testing::write_text_file(machine.path("a.txt"), "first\n");
        testing::write_text_file(machine.path("b.txt"), "second\n");
        std::filesystem::create_directories(machine.path("work"));
        std::filesystem::create_directories(machine.path("copy"));
        EXPECT_EQ(run_kov(machine, "CI a.txt work /B /Q", "").code, 0);
        EXPECT_EQ(run_kov(machine, "CI b.txt work /B /Q", "").code, 0);
        whole = read_bytes(machine.path("work/KOVYUF.DIR"));
    }
    void put(const bytes& dir) {
        const auto path = machine.path("work/KOVYUF.DIR");
        std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
        write_bytes(path, dir);
        std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
    }
    // Every file of a directory, with its bytes.
    std::vector<std::pair<std::string, bytes>> files(const char* dir) const {
        std::vector<std::pair<std::string, bytes>> all;
        for (const auto& e : std::filesystem::directory_iterator(machine.path(dir))) {
            all.emplace_back(e.path().filename().string(), read_bytes(e.path()));
        }
        std::sort(all.begin(), all.end());
        return all;
    }
};

bytes cut(bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

TEST(DamagedDirectoryFile, EveryCommandNamesTheFileAndItsDamage) {
    damaged_directory d;
    const struct {
        const char* what;
        bytes dir;
        const char* reason;
    } damages[] = {
        {"cut inside its directory", cut(d.whole, 600),
         "work\\KOVYUF.DIR is 600 bytes long, shorter than its label says: the directory it places at sectors 2 to "
         "25 ends at byte 6656.\n"},
        {"cut inside its label", cut(d.whole, 20), "too short"},
        // The record of the second file (slot 1) is cut.
        {"cut inside a DOS-name record", cut(d.whole, 6656 + 24),
         "work\\KOVYUF.DIR is 6680 bytes long: it ends inside a DOS-name record of the table that begins at byte "
         "6656.\n"},
    };
    const char* const commands[] = {"YUFCAT work", "VERIFY work",         "PACK work",
                                    "D2D work copy", "CO work BTXT out.txt", "CI b.txt work /B /R"};
    for (const auto& damage : damages) {
        d.put(damage.dir);
        for (const char* command : commands) {
            SCOPED_TRACE(std::string(damage.what) + ": " + command);
            const auto before = d.files("work");
            const auto r = run_kov(d.machine, command, "");
            EXPECT_EQ(r.code, 1);
            // The command's own message, and after it the line naming the file
            // and its damage.
            const auto line = r.err.find("\nwork\\KOVYUF.DIR ");
            ASSERT_NE(line, std::string::npos) << r.err;
            EXPECT_NE(r.err.find(damage.reason, line), std::string::npos) << r.err;
            // A directory is not called a disc (check-out's message of a
            // directory file it cannot open asks after a write-protected disc).
            if (std::string(command).starts_with("D2D")) { EXPECT_EQ(r.err.find("disc"), std::string::npos) << r.err; }
            EXPECT_EQ(d.files("work"), before);
        }
    }
}

// A label that cannot be is named as such wherever the walk fails on it.
TEST(DamagedDirectoryFile, ALabelThatCannotBeIsSaid) {
    damaged_directory d;
    bytes foreign = cut(d.whole, 600);
    foreign[0] = 0x12;
    foreign[1] = 0x34;
    d.put(foreign);
    const auto r = run_kov(d.machine, "YUFCAT work", "");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("work\\KOVYUF.DIR has a label that cannot be: it begins 12 34, not 80 00"), std::string::npos)
        << r.err;
}

// `jq -e .clean` and its kin: a failed run's document says it is not clean.
TEST(DamagedDirectoryFile, JsonDocumentOfAFailedRunIsNotClean) {
    damaged_directory d;
    d.put(cut(d.whole, 600));
    for (const char* command : {"--json VERIFY work", "--json YUFCAT work"}) {
        SCOPED_TRACE(command);
        const auto r = run_kov(d.machine, command, "");
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.out.find("\"clean\": false"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\"error\": \"A read error has occurred. work\\\\KOVYUF.DIR is 600 bytes long"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("\"entries\""), std::string::npos) << "no half list of entries: " << r.out;
        if (std::system("command -v jq >/dev/null 2>&1") == 0) {
            const std::string jq = "cd '" + d.machine.root().string() + "' && jq -e .clean stdout.txt >/dev/null";
            EXPECT_NE(std::system(jq.c_str()), 0) << "jq -e .clean took the failed run for a clean one";
        }
    }
    // A directory that is not there answers in the same way.
    const auto missing = run_kov(d.machine, "--json VERIFY nowhere", "");
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.out.find("\"clean\": false"), std::string::npos) << missing.out;
    EXPECT_NE(missing.out.find("There is no directory nowhere"), std::string::npos) << missing.out;
}

// A file named where a directory is meant is said to be one, and what kind:
// a FAT disc (mtools), a YUF disc image (copy it into a directory), empty;
// CO reads a disc image in its place, and CI takes one as its destination.
TEST(NamedFile, SaysWhatKindOfFileItIs) {
    test_machine m;
    ASSERT_EQ(run_kov(m, "INIT disc.imd /3 /Q", "\n").code, 0);
    testing::write_text_file(m.path("empty.imd"), "");
    testing::write_text_file(m.path("memo.txt"), "memo\n");
    const bool fat = std::system(("cd '" + m.root().string() + "' && mformat -C -f 1440 -i fat.img :: 2>/dev/null").c_str()) == 0;
    const std::string image_hint =
        "disc.imd is a file, not a directory. It is a disc image: this command works on a KOV directory; copy the "
        "disc into one first (kov Y2D disc.imd work).\n";
    struct row {
        std::string command;
        std::string err;
    };
    std::vector<row> rows = {
        // CO takes the disc itself as its source; a file that is no image stays a directory that is not one.
        {"CO disc.imd MEMO x", "Cannot find MEMO      .\n"},
        {"CO empty.imd MEMO x", "Cannot access empty.imd\\KOVYUF.DIR! Is this disc write-protected?\nempty.imd is a "
                                "file, not a directory. It is empty: no disc image either.\n"},
        {"PACK disc.imd", "Cannot access disc.imd\\KOVYUF.DIR.\n" + image_hint},
        {"YUFCAT empty.imd",
         "Cannot open file empty.imd\\KOVYUF.DIR.\nempty.imd is a file, not a directory. It is empty: no disc image "
         "either.\n"},
        {"CI memo.txt memo.txt /B", "Invalid destination directory!\nmemo.txt is a file, not a directory.\n"},
        {"CI memo.txt empty.imd /B",
         "Invalid destination directory!\nempty.imd is a file, not a directory. It is empty: no disc image either.\n"},
    };
    if (fat) {
        rows.push_back({"YUFCAT fat.img", "Cannot open file fat.img\\KOVYUF.DIR.\nfat.img is a file, not a directory. It "
                                          "is a FAT disc image of 512-byte sectors, not a YUF disc: use mtools for its "
                                          "files (mdir -i " + m.path("fat.img").string() + ").\n"});
    }
    for (const row& r : rows) {
        SCOPED_TRACE(r.command);
        const auto result = run_kov(m, r.command, "");
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.err, r.err);
    }
}

}  // namespace
}  // namespace kov
