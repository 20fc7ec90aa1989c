// FIFOs and symbolic links in a KOV directory, met by the real program: a
// FIFO as a data file or as KOVYUF.DIR is reported like a file that cannot be
// accessed and never waited on; a KOVYUF.DIR that is a link to a file
// elsewhere may be read, but that file is never written or made writable.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "faults/fault_support.h"

namespace kov::faults {
namespace {

struct command_case {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* message;  // what the standard error stream begins with
};

class FaultSpecialFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(build_fixture(m));
        ASSERT_NO_FATAL_FAILURE(build_second_directory(m));
        fs::create_directories(m.path("dst"));
    }
    void make_fifo(const std::string& name) {
        fs::remove(m.path(name));
        ASSERT_EQ(::mkfifo(m.path(name).c_str(), 0644), 0);
    }
    // Runs each case; none may hang or end by a signal.
    void expect_cases(const std::vector<command_case>& cases) {
        for (const command_case& c : cases) {
            SCOPED_TRACE(c.name);
            const run_result r = run_kov(m, c.args);
            EXPECT_FALSE(r.hung);
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.code, c.code) << r.err;
            EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        }
    }
    testing::test_machine m;
};

TEST_F(FaultSpecialFiles, DataFileThatIsAFifoIsReportedAndNeverWaitedOn) {
    ASSERT_NO_FATAL_FAILURE(make_fifo("kov/BETABIN"));
    expect_cases({
        // It lists the others, but has not verified the directory.
        {"verify lists the others", {"VERIFY", "kov"}, 1, "Cannot access file kov\\BETABIN.\n"},
        {"check-out", {"CO", "kov", "BETABIN", "out.bin"}, 1, "Cannot access \"kov\\BETABIN\".\n"},
        {"copy to a directory", {"D2D", "kov", "dst"}, 1, "Cannot open file: kov\\BETABIN.\n"},
        {"copy to a disc", {"--drive", "A=disc.imd", "D2Y", "kov", "A:"}, 1, "Cannot open file: kov\\BETABIN.\n"},
        {"pack", {"PACK", "kov"}, 0, ""},
    });
    EXPECT_TRUE(fs::is_fifo(m.path("kov/BETABIN")));
    EXPECT_FALSE(fs::exists(m.path("out.bin")));
}

TEST_F(FaultSpecialFiles, DirectoryFileThatIsAFifoIsReportedAndNeverWaitedOn) {
    ASSERT_NO_FATAL_FAILURE(make_fifo("kov/KOVYUF.DIR"));
    expect_cases({
        {"verify", {"VERIFY", "kov"}, 1, "Cannot open file kov\\KOVYUF.DIR.\n"},
        {"catalog", {"YUFCAT", "kov"}, 1, "Cannot open file kov\\KOVYUF.DIR.\n"},
        {"check-out", {"CO", "kov", "BETABIN", "out.bin"}, 1, "Cannot access kov\\KOVYUF.DIR!"},
        {"copy from it", {"D2D", "kov", "dst"}, 1, "Cannot open kov\\KOVYUF.DIR.\n"},
        {"copy into it", {"D2D", "one", "kov"}, 1, "Cannot access kov\\KOVYUF.DIR.\n"},
        {"copy from a disc into it", {"--drive", "A=disc.imd", "Y2D", "A:", "kov"}, 1,
         "Cannot access kov\\KOVYUF.DIR.\n"},
        {"pack", {"PACK", "kov"}, 1, "Cannot open kov\\KOVYUF.DIR.\n"},
        {"check-in", {"CI", "alpha.bin", "kov", "/B", "/NNEWONE"}, 1, "Cannot access kov\\KOVYUF.DIR.\n"},
    });
    EXPECT_TRUE(fs::is_fifo(m.path("kov/KOVYUF.DIR")));
}

// The user names the source of a check-in: a FIFO there is refused too.
TEST_F(FaultSpecialFiles, CheckInOfAFifoIsRefused) {
    ASSERT_NO_FATAL_FAILURE(make_fifo("source.txt"));
    const tree before = snapshot(m.path("kov"));
    expect_cases({{"check-in", {"CI", "source.txt", "kov", "/B"}, 1, "Cannot access source.txt.\n"}});
    EXPECT_EQ(snapshot(m.path("kov")), before);
}

TEST_F(FaultSpecialFiles, DirectoryFileLinkedElsewhereIsNeverWrittenThrough) {
    fs::create_directories(m.path("elsewhere"));
    fs::rename(m.path("kov/KOVYUF.DIR"), m.path("elsewhere/KOVYUF.DIR"));
    fs::create_symlink(m.path("elsewhere/KOVYUF.DIR"), m.path("kov/KOVYUF.DIR"));
    const tree outside = snapshot(m.path("elsewhere"));
    ASSERT_EQ(outside.size(), 1u);
    ASSERT_EQ(outside.begin()->second.permissions & fs::perms::all, static_cast<fs::perms>(0444));
    expect_cases({
        {"check-in", {"CI", "alpha.bin", "kov", "/B", "/NNEWONE"}, 1, "Cannot access kov\\KOVYUF.DIR.\n"},
        {"copy into it", {"D2D", "one", "kov"}, 1, "Cannot access kov\\KOVYUF.DIR.\n"},
        {"copy from a disc into it", {"--drive", "A=disc.imd", "Y2D", "A:", "kov"}, 1,
         "Cannot access kov\\KOVYUF.DIR.\n"},
        {"check-out", {"CO", "kov", "BETABIN", "out.bin"}, 1, "Cannot access kov\\KOVYUF.DIR!"},
        {"pack", {"PACK", "kov"}, 1, ""},
        {"catalog reads it", {"YUFCAT", "kov"}, 0, ""},
    });
    EXPECT_EQ(snapshot(m.path("elsewhere")), outside);
    EXPECT_TRUE(fs::is_symlink(m.path("kov/KOVYUF.DIR")));
    EXPECT_FALSE(fs::exists(m.path("kov/NEWONE")));
}

}  // namespace
}  // namespace kov::faults
