// A disc image that comes from a pipe, a FIFO or another file that can be
// read only once: it is read once for the whole run and used as a
// write-protected disc, or refused at once. No run waits on it.
#include <gtest/gtest.h>

#include <thread>

#include "faults/fault_support.h"
#include "support/fed_pipe.h"

namespace kov::faults {
namespace {

class FaultStreamedImage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(build_fixture(m));
        // The same disc as a flat file of sectors.
        ASSERT_NO_FATAL_FAILURE(make_disc_of(m, "flat.img", "kov"));
        ASSERT_NO_FATAL_FAILURE(build_second_directory(m));
    }
    std::string image_text(const char* name) {
        const auto bytes = read_bytes(m.path(name));
        return {bytes.begin(), bytes.end()};
    }
    testing::test_machine m;
};

run_options piped(const std::string& input) {
    run_options o;
    o.input = input;
    o.input_through_pipe = true;
    return o;
}

TEST_F(FaultStreamedImage, ImageThroughAPipeIsAWriteProtectedDisc) {
    const run_result listing = run_kov(m, {"--drive", "A=disc.imd", "YUFCAT", "A:"});
    ASSERT_EQ(listing.code, 0) << listing.err;
    struct stream_case {
        const char* name;
        std::vector<std::string> args;
        const char* image;
        int code;
        std::string out;
        std::string err;
        bool copies_to_back = false;  // its files must arrive in back
    };
    const stream_case cases[] = {
        {"catalog of an IMD", {"--drive", "A=/dev/stdin", "YUFCAT", "A:"}, "disc.imd", 0, listing.out, ""},
        {"catalog of a flat image", {"--drive", "A=/dev/stdin", "YUFCAT", "A:"}, "flat.img", 0, listing.out, ""},
        {"copy from it", {"--drive", "A=/dev/stdin", "Y2D", "A:", "back", "/Q"}, "disc.imd", 0, "", "", true},
        // Writes are refused as on a write-protected image.
        {"copy onto it", {"--drive", "A=/dev/stdin", "D2Y", "one", "A:", "/Q"}, "disc.imd", 1, "",
         "An error has occurred while writing to the YUF disc in drive A.\n"
         "The disc in drive A (/dev/stdin) is write-protected: it is read from a pipe, once, and never written.\n"},
    };
    for (const stream_case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m.path("back"));
        fs::create_directories(m.path("back"));
        const run_result r = run_kov(m, c.args, piped(image_text(c.image)));
        ASSERT_FALSE(r.hung);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.err, c.err);
        if (!c.out.empty()) { EXPECT_EQ(r.out, c.out); }
        if (c.copies_to_back) { expect_consistent(m.path("back"), snapshot(m.path("kov"))); }
    }
}

TEST_F(FaultStreamedImage, FifoWithoutAWriterIsRefusedAtOnce) {
    ASSERT_EQ(::mkfifo(m.path("fifo.imd").c_str(), 0600), 0);
    const run_result r = run_kov(m, {"--drive", "A=fifo.imd", "YUFCAT", "A:"});
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "The disc image " + m.path("fifo.imd").string() +
                         " gave no data (a pipe is read once, when first used).\nCannot access disc!\n");
}

// Within one run (operations of the menu), the second operation on the disc
// sees what the first one read: the pipe is never read again.
TEST_F(FaultStreamedImage, PipeIsReadOnceForTheWholeRun) {
    const std::string image = image_text("disc.imd");
    testing::fed_pipe fed(std::vector<std::uint8_t>(image.begin(), image.end()));
    ASSERT_TRUE(fed.made());
    m.map('A', fed.path());
    std::string listings[2];
    for (std::string& listing : listings) {
        output_capture capture;
        EXPECT_EQ(run_command_line({"kov", "YUFCAT", "A:"}), 0) << capture.err();
        EXPECT_EQ(capture.err(), "");
        listing = capture.out();
    }
    fed.wait_written();
    EXPECT_NE(listings[0].find("ALPHABIN"), std::string::npos) << listings[0];
    EXPECT_EQ(listings[1], listings[0]);
}

}  // namespace
}  // namespace kov::faults
