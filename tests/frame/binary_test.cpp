// The real program in command-line mode: no terminal, plain streams, keys
// from a pipe.
#include <gtest/gtest.h>

#include <string>

#include "support/binary_run.h"
#include "support/test_machine.h"

namespace kov {
namespace {

using run_result = testing::binary_result;
using testing::run_kov;

class FrameBinary : public ::testing::Test {
protected:
    testing::test_machine machine_;
};

TEST_F(FrameBinary, UnknownCommandGoesToStandardErrorOnly) {
    const run_result r = run_kov(machine_, "FOO", "");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Unknown command!\nFOO is not a command. The commands: kov --help\n");
    EXPECT_EQ(r.out, "");  // no escape sequences, no screen
}

TEST_F(FrameBinary, WaitTakesEnterFromAPipeAndNeverHangsAtItsEnd) {
    const struct {
        const char* input;
        const char* err;
    } cases[] = {
        {"x\n", "Source and destination directories must be different!\n"},
        {"", "No [Enter] before the end of the input: nothing was done.\n"},  // nothing is started
    };
    for (const auto& c : cases) {
        const run_result r = run_kov(machine_, "D2D . . /W", c.input);
        EXPECT_EQ(r.code, 1) << c.input;
        EXPECT_EQ(r.out, "Please make sure all disc(s) are in drive.  Hit [Enter] to start.\n") << c.input;
        EXPECT_EQ(r.err, c.err) << c.input;
    }
}

// Keys from a pipe were typed ahead on purpose: the flush before a prompt
// keeps them, so `echo | kov INIT A` answers the prompt with Enter.
TEST_F(FrameBinary, PipedAnswerSurvivesTheFlushBeforeAPrompt) {
    const run_result yes = run_kov(machine_, "--drive A=yes.img INIT A /3 /Q", "\n");
    EXPECT_EQ(yes.code, 0) << yes.err;
    EXPECT_EQ(std::filesystem::file_size(machine_.path("yes.img")), 2464u * 256u);
    const run_result no = run_kov(machine_, "--drive A=no.img INIT A /3 /Q", "x");
    EXPECT_EQ(no.code, 0);
    EXPECT_FALSE(std::filesystem::exists(machine_.path("no.img")));
}

// An image named in place of the drive: made, listed by its name and by its
// Unix path as with --drive, and copied from.
TEST_F(FrameBinary, ImageNamedInPlaceOfTheDrive) {
    const run_result made = run_kov(machine_, "INIT disc.imd /3 /Q", "\n");
    ASSERT_EQ(made.code, 0) << made.err;
    EXPECT_EQ(made.out, "Please insert a disk in drive A and hit [Enter] to continue\nHit any other key to quit.\n");
    const run_result mapped = run_kov(machine_, "--drive A=disc.imd YUFCAT A:", "");
    ASSERT_EQ(mapped.code, 0) << mapped.err;
    EXPECT_TRUE(mapped.out.starts_with("VOLUME LABEL: KOV_A\n")) << mapped.out;
    for (const std::string& name : {std::string("disc.imd"), machine_.path("disc.imd").string()}) {
        const run_result listed = run_kov(machine_, "YUFCAT " + name, "");
        EXPECT_EQ(listed.code, 0) << name << ": " << listed.err;
        EXPECT_EQ(listed.out, mapped.out) << name;
        EXPECT_EQ(listed.err, "") << name;
    }
    std::filesystem::create_directories(machine_.path("work"));
    const run_result copied = run_kov(machine_, "Y2D disc.imd work /Q", "");
    EXPECT_EQ(copied.code, 0) << copied.err;
    EXPECT_TRUE(std::filesystem::exists(machine_.path("work/KOVYUF.DIR")));
}

// Plain DOS text checked in as TEXT or ASCII is stored unchanged, but would
// not come back as text: the check-in warns and points to /T, and the
// conversion on the way out fails, keeping the KOV file, instead of writing
// an empty or made-up file and purging the only copy.
TEST_F(FrameBinary, TextThatWouldNotComeBackIsSaidAtBothEnds) {
    const struct {
        const char* type;
        const char* warning;
        const char* refusal;
    } cases[] = {
        {"/TEXT", "shorter than the 1024-byte header of a KOV TEXT file", "The KOV TEXT file is shorter than its"},
        {"/A", "not in the KOV ASCII record format", "The KOV ASCII file is not in the record format"},
    };
    testing::write_text_file(machine_.path("t.txt"), "plain text\nline two\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        std::filesystem::remove_all(machine_.path("work"));
        std::filesystem::create_directories(machine_.path("work"));
        const run_result in = run_kov(machine_, std::string("CI t.txt work /Q ") + c.type, "");
        EXPECT_EQ(in.code, 0) << in.err;
        EXPECT_NE(in.err.find(c.warning), std::string::npos) << in.err;
        EXPECT_NE(in.err.find("as the type DOS text (/T)"), std::string::npos) << in.err;
        const auto before = testing::read_bytes(machine_.path("work/KOVYUF.DIR"));
        for (const char* keep : {"", " /S"}) {
            const run_result out = run_kov(machine_, std::string("CO work TTXT o.txt /Q") + keep, "");
            EXPECT_EQ(out.code, 1) << keep;
            EXPECT_NE(out.err.find(c.refusal), std::string::npos) << out.err;
            EXPECT_NE(out.err.find("Export failed. No new file created.\n"), std::string::npos) << out.err;
            EXPECT_FALSE(std::filesystem::exists(machine_.path("work/o.txt"))) << keep;
            EXPECT_EQ(testing::read_bytes(machine_.path("work/KOVYUF.DIR")), before) << keep;
            EXPECT_EQ(testing::read_bytes(machine_.path("work/TTXT")).size(), 256u) << keep;
        }
        // Unconverted, the file comes back as it went in.
        const run_result plain = run_kov(machine_, "CO work TTXT o /N /Q", "");
        EXPECT_EQ(plain.code, 0) << plain.err;
    }
}

// Y2D and D2D make a destination that is not there when its parent is (as
// cp -r does) and say so; a file, or a missing parent, is named. Paths typed
// the Unix way come back in messages as typed, with one separator.
TEST_F(FrameBinary, CopiesMakeTheirDestinationAndNameWhatStopsThem) {
    ASSERT_EQ(run_kov(machine_, "INIT disc.imd /3 /Q", "\n").code, 0);
    std::filesystem::create_directories(machine_.path("work"));
    testing::write_text_file(machine_.path("memo.txt"), "memo\n");
    ASSERT_EQ(run_kov(machine_, "CI memo.txt work /B /Q", "").code, 0);
    testing::write_text_file(machine_.path("afile"), "");
    const std::string root = machine_.root().string();
    const struct {
        std::string command;
        int code;
        std::string out;  // the first line on standard output
        std::string err;
        const char* made;  // the directory that holds the copy, or nothing
    } cases[] = {
        {"D2D work backup", 0, "Made the directory backup.\n", "", "backup"},
        {"D2D work " + root + "/abs/", 0, "Made the directory " + root + "/abs.\n", "", "abs"},
        {"D2D work " + root + "/backup/work", 0, "Made the directory " + root + "/backup/work.\n", "", "backup/work"},
        {"Y2D disc.imd fromdisc", 0, "Made the directory fromdisc.\n", "", "fromdisc"},
        {"D2D work afile", 1, "", "Cannot access destination directory!\nafile is a file, not a directory.\n", nullptr},
        {"Y2D disc.imd nope/deep", 1, "", "Cannot access destination directory!\nThere is no directory nope.\n", nullptr},
        {"D2D work work /Q", 1, "", "Source and destination directories must be different!\n", nullptr},
        {"YUFCAT nodir/", 1, "", "Cannot open file nodir/KOVYUF.DIR.\nThere is no directory nodir.\n", nullptr},
        {"YUFCAT " + root + "/gone", 1, "",
         "Cannot open file " + root + "/gone/KOVYUF.DIR.\nThere is no directory " + root + "/gone.\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const run_result r = run_kov(machine_, c.command, "");
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_TRUE(r.out.starts_with(c.out)) << r.out;
        EXPECT_EQ(r.err, c.err);
        if (c.made != nullptr) { EXPECT_TRUE(std::filesystem::exists(machine_.path(c.made) / "KOVYUF.DIR")); }
    }
    EXPECT_FALSE(std::filesystem::exists(machine_.path("nope")));
}

// Two copies that meet on a destination neither found there: one makes it,
// the other finds it made, and both copy into it (the run locks take them
// in turn).
TEST_F(FrameBinary, TwoCopiesMakingOneDestinationBothCopy) {
    std::filesystem::create_directories(machine_.path("work"));
    testing::write_text_file(machine_.path("memo.txt"), "memo\n");
    ASSERT_EQ(run_kov(machine_, "CI memo.txt work /B /Q", "").code, 0);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const std::string dest = "new" + std::to_string(round);
        const std::string command = "cd '" + machine_.root().string() + "' && env -u TERM sh -c '" KOV_BINARY
                                    " D2D work " + dest + " /Q & p=$!; " KOV_BINARY " D2D work " + dest +
                                    " /Q & q=$!; wait $p; a=$?; wait $q; b=$?; exit $((a + b))' </dev/null 2>race.txt";
        const int status = std::system(command.c_str());
        const auto said = testing::read_bytes(machine_.path("race.txt"));
        EXPECT_EQ(status, 0) << std::string(said.begin(), said.end());
        EXPECT_TRUE(std::filesystem::exists(machine_.path(dest + "/KOVYUF.DIR")));
    }
}

TEST_F(FrameBinary, MenuWithoutATerminalIsAClearError) {
    const run_result r = run_kov(machine_, "", "");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("terminal"), std::string::npos);
    EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace kov
