// Check-out destinations typed on the command line of the real program: an
// existing file is never overwritten, whatever the length of its name, and
// the name written instead is said; standard output, a device or a FIFO
// receives the bytes, and nothing is made beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "faults/fault_support.h"

namespace kov::faults {
namespace {

class FaultCheckOutDestination : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(build_fixture(m));
        fs::create_directories(m.path("ow"));
        testing::write_text_file(m.path("memo.txt"), "first line\r\nlast\r\n");
        output_capture capture;
        ASSERT_EQ(run_command_line({"kov", "CI", "memo.txt", "kov", "/T", "/Q"}), 0) << capture.err();
        ASSERT_EQ(capture.err(), "");
        alpha = read_bytes(m.path("kov/ALPHABIN"));
    }
    testing::test_machine m;
    std::vector<std::uint8_t> alpha;  // the data of ALPHABIN
};

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST_F(FaultCheckOutDestination, AnExistingFileIsKeptWhateverTheLengthOfItsName) {
    testing::write_text_file(m.path("ow/important_notes.txt"), "mine");
    testing::write_text_file(m.path("ow/notes.txt"), "mine too");

    const tree before = snapshot(m.root());
    const run_result refused = run_kov(m, {"CO", "kov", "ALPHABIN", "ow/important_notes.txt", "/S"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err,
              "Cannot create ow/important_notes.txt.\nThe file exists and is kept: its name has no room for another "
              "letter. Nothing was changed.\n");
    EXPECT_TRUE(snapshot(m.root()) == before);

    // A name with room takes the check-out's letter (B for a BIN file), and
    // the run says which file it wrote.
    const run_result extended = run_kov(m, {"CO", "kov", "ALPHABIN", "ow/notes.txt", "/S", "/Q"});
    EXPECT_EQ(extended.code, 0) << extended.err;
    EXPECT_EQ(extended.err, "ow/notes.txt exists and is kept: the file written is ow/notesB.txt.\n");
    EXPECT_EQ(read_bytes(m.path("ow/notesB.txt")), alpha);
    EXPECT_EQ(text_of(m.path("ow/notes.txt")), "mine too");
    EXPECT_EQ(text_of(m.path("ow/important_notes.txt")), "mine");

    // A name typed that is free is written without a word about it.
    const run_result plain = run_kov(m, {"CO", "kov", "ALPHABIN", "ow/fresh.bin", "/S", "/Q"});
    EXPECT_EQ(plain.code, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(read_bytes(m.path("ow/fresh.bin")), alpha);
}

TEST_F(FaultCheckOutDestination, StandardOutputReceivesTheBytesAndNothingIsMadeBesideIt) {
    struct stream_case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::uint8_t> out;  // standard output of the run
    };
    const std::vector<stream_case> cases = {
        {"/dev/stdout, kept", {"CO", "kov", "ALPHABIN", "/dev/stdout", "/S"}, alpha},
        {"-, kept", {"CO", "kov", "ALPHABIN", "-", "/S"}, alpha},
        {"- without /S", {"CO", "kov", "ALPHABIN", "-"}, alpha},
        {"- converted to DOS text", {"CO", "kov", "MEMO", "-", "/S"}, bytes_of("first line\r\nlast\r\n")},
        {"/dev/stdout unchanged", {"CO", "kov", "MEMO", "/dev/stdout", "/N", "/Q"}, read_bytes(m.path("kov/MEMO"))},
        {"/dev/null", {"CO", "kov", "ALPHABIN", "/dev/null"}, {}},
    };
    for (const stream_case& c : cases) {
        SCOPED_TRACE(c.what);
        const tree before = snapshot(m.root());
        const run_result r = run_kov(m, c.args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(bytes_of(r.out.substr(0, c.out.empty() ? 0 : c.out.size())), c.out);
        if (c.out.empty()) {
            // Only the progress lines go to standard output, none of the file.
            EXPECT_NE(r.out.find("\"ALPHABIN  \" remains in the KOV file subsystem.\n"), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.out.size(), c.out.size());  // no progress line among the file's bytes
        }
        // A stream takes a copy: the KOV file, its entry and every other file stay.
        EXPECT_TRUE(snapshot(m.root()) == before) << names_of(snapshot(m.root()));
    }
    EXPECT_FALSE(fs::exists("/dev/stdoutA"));
    EXPECT_FALSE(fs::exists("/dev/nullA"));
}

TEST_F(FaultCheckOutDestination, AFifoReceivesTheBytes) {
    ASSERT_EQ(::mkfifo(m.path("pipe").c_str(), 0600), 0);
    const tree before = snapshot(m.root());
    // Nobody reads it yet: refused at once, never waited on.
    const run_result unread = run_kov(m, {"CO", "kov", "ALPHABIN", "pipe", "/S"});
    EXPECT_FALSE(unread.hung);
    EXPECT_EQ(unread.code, 1);
    EXPECT_EQ(unread.err, "Cannot create pipe.\nNo process reads from the FIFO pipe.\n");

    // A reader that holds the FIFO open; the file fits in the pipe's buffer,
    // so the program's writes never wait for it.
    const int fd = ::open(m.path("pipe").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const run_result r = run_kov(m, {"CO", "kov", "ALPHABIN", "pipe", "/S", "/Q"});
    std::vector<std::uint8_t> received;
    std::uint8_t chunk[4096];
    for (ssize_t n = 0; (n = ::read(fd, chunk, sizeof chunk)) > 0;) { received.insert(received.end(), chunk, chunk + n); }
    ::close(fd);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(received, alpha);
    EXPECT_TRUE(fs::is_fifo(m.path("pipe")));
    EXPECT_TRUE(snapshot(m.root()) == before);
}

}  // namespace
}  // namespace kov::faults
