// Discs and directories that cannot be written: a write-protected image (its
// permission bits, which count even for root) and a KOV directory on a
// read-only file system. Each command fails with its message and exit 1 and
// changes nothing.
#include <gtest/gtest.h>

#include "faults/fault_support.h"

namespace kov::faults {
namespace {

// Two kinds of write protection are tried on a machine built afresh for each test: protect_image()
// clears the write bits of the image, and read_only_mount() is handed to run_kov for a single run.
// Each test records the image bytes or a snapshot of the directory before the command and compares
// them afterwards, so a refusal counts only if the message, the exit code and the untouched data
// all agree.
class FaultReadOnly : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure inside a helper only returns from that helper; the macro makes it end
        // SetUp too, and gtest then leaves out the test body.
        ASSERT_NO_FATAL_FAILURE(build_fixture(m));
        ASSERT_NO_FATAL_FAILURE(build_second_directory(m));
    }
    void protect_image() {
        // Without a perm_options argument the whole mode is replaced, so the write bits of owner,
        // group and others all go.
        fs::permissions(m.path("disc.imd"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    testing::test_machine m;
};

TEST_F(FaultReadOnly, WriteProtectedImageIsNotWrittenButCanBeRead) {
    protect_image();
    const auto image = read_bytes(m.path("disc.imd"));
    const run_result write = run_kov(m, {"--drive", "A=disc.imd", "D2Y", "one", "A:"});
    EXPECT_EQ(write.code, 1);
    EXPECT_EQ(write.err, "An error has occurred while writing to the YUF disc in drive A.\n"
                         "The disc in drive A (" + m.path("disc.imd").string() +
                         ") is write-protected: the image file has no write permission.\n");
    EXPECT_EQ(read_bytes(m.path("disc.imd")), image);

    fs::create_directories(m.path("dst"));
    const run_result read = run_kov(m, {"--drive", "A=disc.imd", "Y2D", "A:", "dst"});
    EXPECT_EQ(read.code, 0) << read.err;
    expect_consistent(m.path("dst"), snapshot(m.path("kov")));
    EXPECT_EQ(read_bytes(m.path("disc.imd")), image);
}

TEST_F(FaultReadOnly, WriteProtectedImageIsNotFormatted) {
    protect_image();
    const auto image = read_bytes(m.path("disc.imd"));
    // INIT runs inside the test process here, so the drive is mapped on the machine instead of
    // with --drive.
    m.map('A', "disc.imd");
    key_script keys{key_enter};
    output_capture capture;
    EXPECT_EQ(run_command_line({"kov", "INIT", "A", "/3", "/Q"}), 1);
    EXPECT_EQ(capture.err(), "Formatting failed.\nThe disc in drive A (" + m.path("disc.imd").string() +
                                 ") is write-protected: the image file has no write permission.\n");
    // The operation is ended before the image is compared, so a write made as late as this call
    // would show as well.
    EXPECT_EQ(machine_end_operation(), 0);
    EXPECT_EQ(read_bytes(m.path("disc.imd")), image);
}

TEST_F(FaultReadOnly, ImageOnAReadOnlyFileSystemKeepsItsDisc) {
    fs::create_directories(m.path("discs"));
    // In a directory of its own the image alone falls under the read-only mount; the source
    // directory stays outside it.
    fs::rename(m.path("disc.imd"), m.path("discs/disc.imd"));
    const auto image = read_bytes(m.path("discs/disc.imd"));
    const run_result r =
        run_kov(m, {"--drive", "A=discs/disc.imd", "D2Y", "one", "A:"}, read_only_mount(m.path("discs")));
    if (r.code == exit_no_namespace) { GTEST_SKIP() << "no private read-only mount here"; }
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "An error has occurred while writing to the YUF disc in drive A.\n"
                     "The disc in drive A (" + m.path("discs/disc.imd").string() +
                     ") is write-protected: the image file is on a read-only file system.\n");
    EXPECT_EQ(read_bytes(m.path("discs/disc.imd")), image);
}

TEST_F(FaultReadOnly, DirectoryFileOnAReadOnlyFileSystemIsLeftAsItIs) {
    write_bytes(m.path("delta.bin"), tagged_bytes(7, 8));
    // Done before the snapshot below, so this change belongs to the state that must survive.
    purge_slot(m.path("kov/KOVYUF.DIR"), 1);
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"check-in", {"CI", "delta.bin", "kov", "/B"}, "Cannot access kov\\KOVYUF.DIR.\n"},
        {"copy from the disc", {"--drive", "A=disc.imd", "Y2D", "A:", "kov"}, "Cannot access kov\\KOVYUF.DIR.\n"},
        {"copy from a directory", {"D2D", "one", "kov"}, "Cannot access kov\\KOVYUF.DIR.\n"},
        {"pack", {"PACK", "kov"}, "Cannot create kov\\KOVYUF.NEW.\n"},
    };
    const tree before = snapshot(m.path("kov"));
    // One snapshot serves every row, because no row may change kov.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const run_result r = run_kov(m, c.args, read_only_mount(m.path("kov")));
        // Skipping returns from the whole test, so the remaining rows are not run either.
        if (r.code == exit_no_namespace) { GTEST_SKIP() << "no private read-only mount here"; }
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(snapshot(m.path("kov")), before);
    }
}

}  // namespace
}  // namespace kov::faults
