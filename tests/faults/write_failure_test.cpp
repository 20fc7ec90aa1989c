// Writes that fail part-way (a file size limit on the real program): the work
// done before the failure is kept and consistent, the half-written file is
// gone, the failure is reported and the command exits 1.
#include <gtest/gtest.h>

#include "faults/fault_support.h"

namespace kov::faults {
namespace {

// Runs the real program with a file size limit set low enough that a chosen write fails, then
// compares what is on disk with a snapshot or byte copy taken beforehand. SetUp builds a new
// fixture in m for each test, and the commands name their files relative to that machine. The
// limit decides which write fails, so the numbers depend on the fixture's file sizes. One test
// declares too little free space with --free instead. Preparatory check-ins go through
// run_command_line without a limit, since they must succeed before the baseline is taken.
class FaultWrite : public ::testing::Test {
protected:
    // A fatal assertion inside build_fixture returns only from that function; the wrapper passes
    // the failure on, so no test body runs on a half-built fixture.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(build_fixture(m)); }
    testing::test_machine m;
};

// The limit lets the directory file (9728 bytes) and the first file (12 KB)
// be written, and stops the second one (48 KB) part-way.
constexpr rlim_t past_first_file = 20000;

struct copy_case {
    const char* name;
    std::vector<std::string> args;
    // Compared for equality with the whole of standard error, so an extra line fails the test too.
    const char* message;
};

TEST_F(FaultWrite, CopyIntoADirectoryKeepsTheFilesBeforeTheFailedOne) {
    const copy_case cases[] = {
        {"YUF2DOS", {"--drive", "A=disc.imd", "Y2D", "A:", "dst"},
         "Write to destination file dst\\BETABIN failed.\nFiles not copied: 2 of 3.\n"},
        {"DOS2DOS", {"D2D", "kov", "dst"}, "Write to the destination KOV file failed.\nFiles not copied: 2 of 3.\n"},
    };
    // Taken before the first run: it serves both as the content the copies are checked against and
    // as proof that the source did not change.
    const tree reference = snapshot(m.path("kov"));
    for (const copy_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs an empty destination: an ALPHABIN left by the previous case would upset
        // the count of exactly one entry below.
        fs::remove_all(m.path("dst"));
        fs::create_directories(m.path("dst"));
        // The limit applies to each file's size, not to the total written: 9728 and 12288 bytes
        // both pass under 20000 although they add up to 22016, and 48 KB does not. Of three files
        // one is copied, so the failed file and the one after it make up the "2 of 3" in the
        // message.
        const run_result r = run_kov(m, c.args, file_size_limit(past_first_file));
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_EQ(r.err, c.message);
        expect_consistent(m.path("dst"), reference);
        const auto entries = live_entries(m.path("dst/KOVYUF.DIR"));
        // Both assertions are fatal because the lines after them dereference the optional and
        // index its first entry.
        ASSERT_TRUE(entries.has_value());
        ASSERT_EQ(entries->size(), 1u);
        // The entry holds the name padded with blanks to ten characters, while the file on the
        // host is plain ALPHABIN.
        EXPECT_EQ((*entries)[0].name, "ALPHABIN  ");
        // What was written is left read-only, as files at rest are.
        for (const char* name : {"KOVYUF.DIR", "ALPHABIN"}) {
            EXPECT_EQ(fs::status(m.path("dst") / name).permissions() & fs::perms::owner_write, fs::perms::none) << name;
        }
        EXPECT_EQ(snapshot(m.path("kov")), reference);  // the source is untouched
    }
}

TEST_F(FaultWrite, DirectoryFileThatCannotBeCreatedIsNotLeftBehind) {
    fs::create_directories(m.path("dst"));
    // 4096 is less than the 9728 bytes of the directory file, so the run fails before any file is
    // copied and the message carries no count.
    const run_result r = run_kov(m, {"D2D", "kov", "dst"}, file_size_limit(4096));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Cannot create KOVYUF.DIR.\n");
    EXPECT_TRUE(snapshot(m.path("dst")).empty()) << names_of(snapshot(m.path("dst")));
}

TEST_F(FaultWrite, TooLittleFreeSpaceStopsTheCopyBeforeTheFile) {
    fs::create_directories(m.path("dst"));
    // No size limit here: the refusal comes from the declared figure alone. The 9728 in the
    // message is the largest multiple of 512 within 10000, and the first file needs 12288, so none
    // of the three is copied.
    const run_result r = run_kov(m, {"--drive", "A=disc.imd", "--free", "C=10000", "Y2D", "A:", "dst"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "There is not enough disc space left.\nDrive C: has 9728 bytes free, 12288 are needed.\n"
                     "Cannot create file: dst\\ALPHABIN.\nFiles not copied: 3 of 3.\n");
    tree left = snapshot(m.path("dst"));
    // Erasing a missing key does nothing, so the test accepts either no directory file or, as
    // checked below, one without live entries.
    left.erase("KOVYUF.DIR");
    EXPECT_TRUE(left.empty()) << names_of(left);
    if (fs::exists(m.path("dst/KOVYUF.DIR"))) {
        const auto entries = live_entries(m.path("dst/KOVYUF.DIR"));
        ASSERT_TRUE(entries.has_value());
        EXPECT_TRUE(entries->empty());
    }
}

TEST_F(FaultWrite, CheckInThatCannotWriteItsDataLeavesTheDirectoryAsItWas) {
    std::string text;
    // Stops at the first line that brings the text to 20000 bytes or more, well past the 6000-byte
    // limit used below.
    for (int i = 0; text.size() < 20000; ++i) { text += "line " + std::to_string(i) + " of a long DOS text\r\n"; }
    testing::write_text_file(m.path("delta.txt"), text);
    write_bytes(m.path("delta.bin"), tagged_bytes(7, 48));
    const struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"plain copy", {"CI", "delta.bin", "kov", "/B"}},
        {"text conversion", {"CI", "delta.txt", "kov", "/T"}},
        {"load address", {"CI", "delta.bin", "kov", "/S", "1000", "1000"}},
    };
    // One baseline for all cases: each must leave the directory exactly as it was, so leftovers of
    // one case would also fail those after it.
    const tree before = snapshot(m.path("kov"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const run_result r = run_kov(m, c.args, file_size_limit(6000));
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_EQ(r.err, "Copy failed.\n");
        const tree after = snapshot(m.path("kov"));
        EXPECT_EQ(after, before) << names_of(after);
    }
}

TEST_F(FaultWrite, CheckInReplacingAFileThatCannotBeWrittenKeepsTheOldData) {
    // The new data is written beside the old file (or filled under the
    // source's own name); the failed write leaves the old file, its entry
    // and the source as they were, and no work file.
    std::string text;
    for (int i = 0; text.size() < 20000; ++i) { text += "line " + std::to_string(i) + " of a long DOS text\r\n"; }
    testing::write_text_file(m.path("memo.txt"), text);
    write_bytes(m.path("alpha.bin"), tagged_bytes(9, fixture_sectors[0]));
    auto unpadded = tagged_bytes(9, fixture_sectors[0]);
    unpadded.resize(unpadded.size() - 100);  // filled in place, beyond the limit
    // Written before the snapshot below, so new.bin belongs to the state that must survive the
    // failed fill.
    write_bytes(m.path("kov/new.bin"), unpadded);
    const struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"copied", {"CI", "alpha.bin", "kov", "/B", "/R"}},
        {"text converted", {"CI", "memo.txt", "kov", "/T", "/NALPHABIN", "/R"}},
        {"load address", {"CI", "alpha.bin", "kov", "/S", "1000", "1000", "/NALPHABIN", "/R"}},
        {"filled in its own directory", {"CI", "kov\\new.bin", "/B", "/NALPHABIN", "/R"}},
    };
    const tree before = snapshot(m.path("kov"));
    // alpha.bin lies outside kov, so the snapshot does not cover it and its bytes are compared
    // separately.
    const auto source = read_bytes(m.path("alpha.bin"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const run_result r = run_kov(m, c.args, file_size_limit(6000));
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_EQ(r.err, "Copy failed.\n");
        EXPECT_EQ(snapshot(m.path("kov")), before) << names_of(snapshot(m.path("kov")));
        EXPECT_EQ(read_bytes(m.path("alpha.bin")), source);
    }
}

TEST_F(FaultWrite, CheckOutThatCannotWriteKeepsTheKovFile) {
    std::string text;
    for (int i = 0; text.size() < 20000; ++i) { text += "line " + std::to_string(i) + " of a long DOS text\r\n"; }
    testing::write_text_file(m.path("memo.txt"), text);
    {
        output_capture capture;
        // Stores MEMO for the conversion case; the baseline is taken afterwards and so includes
        // it.
        ASSERT_EQ(run_command_line({"kov", "CI", "memo.txt", "kov", "/T", "/Q"}), 0) << capture.err();
    }
    fs::create_directories(m.path("out"));
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"unchanged", {"CO", "kov", "BETABIN", "out", "/N"}, "Export failed. No new file created.\n"},
        {"converted text", {"CO", "kov", "MEMO", "out"},
         "An error has occurred while converting KOV ASCII to DOS text.\nExport failed. No new file created.\n"},
    };
    const tree before = snapshot(m.path("kov"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const run_result r = run_kov(m, c.args, file_size_limit(6000));
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(snapshot(m.path("kov")), before);  // the KOV file is not moved out
        EXPECT_TRUE(snapshot(m.path("out")).empty()) << names_of(snapshot(m.path("out")));
    }
}

TEST_F(FaultWrite, PackThatCannotWriteTheNewFileChangesNothing) {
    // Purged before the snapshot, so the purged entry is part of what a failed PACK must leave in
    // place.
    purge_slot(m.path("kov/KOVYUF.DIR"), 1);
    const tree before = snapshot(m.path("kov"));
    const run_result r = run_kov(m, {"PACK", "kov"}, file_size_limit(4000));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Read/Write error: no new file is created.\n");
    EXPECT_EQ(snapshot(m.path("kov")), before) << names_of(snapshot(m.path("kov")));
}

TEST_F(FaultWrite, DiscCopyWhoseImageCannotBeSavedKeepsTheOldImage) {
    fs::create_directories(m.path("one"));
    {
        output_capture capture;
        ASSERT_EQ(run_command_line({"kov", "CI", "gamma.bin", "one", "/B", "/Q"}), 0) << capture.err();
    }
    const auto image = read_bytes(m.path("disc.imd"));
    const tree source = snapshot(m.path("one"));
    // The limit stops the work copy made beside the image, not the image itself, which is why the
    // old disc.imd can survive byte for byte. "File too large" is the system's text for a write
    // beyond the limit.
    const run_result r = run_kov(m, {"--drive", "A=disc.imd", "D2Y", "one", "A:"}, file_size_limit(65536));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "An error has occurred while writing to the YUF disc in drive A.\n"
                     "The disc in drive A (" + m.path("disc.imd").string() +
                     ") is write-protected: no work copy of the image can be made beside it in " +
                     m.root().string() + " (File too large).\n");
    EXPECT_EQ(read_bytes(m.path("disc.imd")), image);
    EXPECT_EQ(snapshot(m.path("one")), source);
    // Nothing half-written is left beside the image.
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(m.root())) { names.push_back(item.path().filename().string()); }
    // Directory iteration has no fixed order, so the names are sorted before the comparison. The
    // list is exact: a new file in the fixture's root must be added here, and a leftover work copy
    // shows up as an extra name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"alpha.bin", "beta.bin", "disc.imd", "gamma.bin", "kov", "one"}));
}

}  // namespace
}  // namespace kov::faults
