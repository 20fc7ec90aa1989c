// The look between two blocks of a long step: its progress line, and nothing
// drawn or printed where no screen runs.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/dos/dos.h"
#include "platform/host/bytes_written.h"
#include "platform/screen/console.h"
#include "platform/screen/video.h"
#include "support/test_machine.h"
#include "ui/long_step.h"

namespace kov {
namespace {

TEST(LongStep, ProgressTextGroupsTheDigits) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes written"},
        {999, "999 bytes written"},
        {1000, "1,000 bytes written"},
        {65536, "65,536 bytes written"},
        {1048576, "1,048,576 bytes written"},
        {4294967040, "4,294,967,040 bytes written"},
        {UINT64_MAX, "18,446,744,073,709,551,615 bytes written"},
    };
    for (const auto& c : cases) { EXPECT_EQ(long_step_progress_text(c.bytes), c.text) << c.bytes; }
    // The widest count still fits one row of the screen.
    EXPECT_LE(long_step_progress_text(UINT64_MAX).size(), 80U);
}

// Without the screen (the command line, the tests) the look draws and
// prints nothing, however many blocks go by and bytes are written.
TEST(LongStep, CommandLineGetsNothingDrawnOrPrinted) {
    testing::test_machine machine;
    const std::string before = video_dump(0);
    output_capture capture;
    const dos_handle file = dos_create("BIG.DAT");
    ASSERT_GE(file, 0);
    const std::array<std::uint8_t, 4096> block{};
    const std::uint64_t written_before = bytes_written_so_far();
    for (int i = 0; i < 64; ++i) {
        EXPECT_FALSE(long_step_stopping());
        ASSERT_EQ(dos_write(file, block), static_cast<long>(block.size()));
    }
    EXPECT_EQ(bytes_written_so_far() - written_before, 64U * block.size());
    EXPECT_EQ(dos_close(file), 0);
    EXPECT_EQ(video_dump(0), before);
    EXPECT_EQ(capture.out(), "");
    EXPECT_EQ(capture.err(), "");
}

}  // namespace
}  // namespace kov
