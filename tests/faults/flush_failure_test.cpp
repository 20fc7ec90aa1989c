// A flush that fails (EIO injected by strace into fsync or syncfs) ends the
// run with a message and exit 1, and nothing that depends on the flush is
// done: no entry names data that may not be on the medium, and no KOV file
// goes before its copy is safe. Check-out's last flush, of the deleted KOV
// file, fails after the file went: the run still ends in an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "faults/fault_support.h"

namespace kov::faults {
namespace {

struct flush_case {
    const char* name;
    std::string inject;               // strace's -e inject= argument
    std::vector<std::string> args;
    std::string message;              // part of what the run shows
    std::string kov_dir;              // the directory file to look at afterwards
    std::vector<std::string> listed;  // its live entries then
    std::vector<std::string> gone = {};  // data files of kov the run took away
    std::string exported = {};           // the new DOS file holding the first one's data
};

void PrintTo(const flush_case& c, std::ostream* os) { *os << c.name; }

const flush_case flush_cases[] = {
    {"DiscCopyDropsTheEntries", "syncfs:error=EIO:when=1", {"--drive", "A=disc.imd", "Y2D", "A:", "back", "/Q"},
     "could not be flushed", "back", {}},
    {"CheckInRecordsNoEntry", "fsync:error=EIO:when=1", {"CI", "delta.bin", "kov", "/B", "/Q"}, "Copy failed.",
     "kov", {"ALPHABIN  ", "BETABIN   ", "GAMMABIN  "}},
    {"CheckOutKeepsTheKovFile", "fsync:error=EIO:when=1", {"CO", "kov", "BETABIN", "out", "/Q"},
     "Export failed.", "kov", {"ALPHABIN  ", "BETABIN   ", "GAMMABIN  "}},
    // The new file, its directory and the purge are flushed; the fourth
    // fsync is that of the directory the KOV file was deleted from.
    {"CheckOutLastFlushAfterTheDelete", "fsync:error=EIO:when=4", {"CO", "kov", "BETABIN", "out", "/Q"},
     "KOV file kov\\BETABIN was deleted, but the deletion could not be flushed to the disc holding kov\\.",
     "kov", {"ALPHABIN  ", "GAMMABIN  "}, {"BETABIN"}, "out/BETABINB"},
    // In its own directory: the second name, the purge, then the old name's delete.
    {"CheckOutInPlaceLastFlush", "fsync:error=EIO:when=3", {"CO", "kov", "BETABIN", "beta.out", "/Q"},
     "KOV file kov\\BETABIN was deleted, but the deletion could not be flushed to the disc holding kov\\.",
     "kov", {"ALPHABIN  ", "GAMMABIN  "}, {"BETABIN"}, "kov/beta.out"},
};

class FlushFailure : public ::testing::TestWithParam<flush_case> {
protected:
    void SetUp() override {
        if (std::system("strace -V >/dev/null 2>&1") != 0) { GTEST_SKIP() << "strace is not installed"; }
        ASSERT_NO_FATAL_FAILURE(build_fixture(m));
        write_bytes(m.path("delta.bin"), tagged_bytes(5, 40));
        for (const char* dir : {"out", "back"}) { fs::create_directories(m.path(dir)); }
    }
    testing::test_machine m;
};

TEST_P(FlushFailure, IsAnErrorAndUndoesNothingSafe) {
    const flush_case& c = GetParam();
    const tree kov_before = snapshot(m.path("kov"));
    std::string command = "cd '" + m.root().string() + "' && strace -qq -o /dev/null -e trace=fsync,syncfs -e inject=" +
                          c.inject + " '" KOV_BINARY "'";
    for (const std::string& a : c.args) { command += " '" + a + "'"; }
    command += " </dev/null >" + m.path("out.txt").string() + " 2>" + m.path("err.txt").string();
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE((text_of(m.path("out.txt")) + text_of(m.path("err.txt"))).find(c.message), std::string::npos)
        << text_of(m.path("err.txt"));
    const auto entries = live_entries(m.path(c.kov_dir) / "KOVYUF.DIR");
    ASSERT_TRUE(entries.has_value());
    std::vector<std::string> names;
    for (const listed_file& e : *entries) { names.push_back(e.name); }
    EXPECT_EQ(names, c.listed);
    // The source directory's data files are all there, unchanged, but for
    // those the run took away.
    for (const auto& [name, file] : kov_before) {
        if (name == "KOVYUF.DIR") { continue; }
        if (std::find(c.gone.begin(), c.gone.end(), name) != c.gone.end()) {
            EXPECT_FALSE(fs::exists(m.path("kov") / name)) << name;
            continue;
        }
        EXPECT_EQ(read_bytes(m.path("kov") / name), file.bytes) << name;
    }
    if (!c.exported.empty()) {
        ASSERT_FALSE(c.gone.empty());
        EXPECT_EQ(read_bytes(m.path(c.exported)), kov_before.at(c.gone.front()).bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, FlushFailure, ::testing::ValuesIn(flush_cases),
                         [](const ::testing::TestParamInfo<flush_case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kov::faults
