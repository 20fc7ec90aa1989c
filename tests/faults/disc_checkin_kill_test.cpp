// CI onto a disc image, the real program killed (SIGKILL) before each of
// its file-changing system calls in turn: the image is the old disc or the
// disc with the new file and its entry, never one without the other, on
// every kind of image it writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "faults/fault_support.h"

namespace kov::faults {
namespace {

class FaultDiscCheckInKill : public ::testing::Test {
protected:
    void SetUp() override {
        // Every run dates the new entry alike.
        ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
        ASSERT_NO_FATAL_FAILURE(build_fixture(m));
        write_bytes(m.path("delta.bin"), tagged_bytes(5, 40));
    }
    void TearDown() override { ::unsetenv("SOURCE_DATE_EPOCH"); }


    testing::test_machine m;
};

TEST_F(FaultDiscCheckInKill, TheImageIsTheOldDiscOrTheNewOne) {
    for (const std::string kind : {"img", "imd", "img.gz", "hfe"}) {
        SCOPED_TRACE(kind);
        const std::string disc = "ci." + kind;
        ASSERT_EQ(run_kov(m, {"Y2Y", "disc.imd", disc, "/Q"}).code, 0);
        const std::vector<std::uint8_t> start = read_bytes(m.path(disc));
        const std::vector<std::uint8_t> old_disc = flat_of(m, disc);
        const std::vector<std::string> check_in = {"CI", "delta.bin", disc, "/B", "/Q"};
        const traced_run full = run_kov_until(m, check_in, 0);
        if (!full.traced || full.changing_calls == 0) { GTEST_SKIP() << "ptrace is not available"; }
        ASSERT_EQ(full.result.code, 0) << full.result.err;
        const std::vector<std::uint8_t> new_disc = flat_of(m, disc);
        ASSERT_NE(new_disc, old_disc);

        int old_seen = 0;
        int new_seen = 0;
        const std::vector<int> points = kill_points(full.changing_calls, 40);
        for (const int k : points) {
            SCOPED_TRACE("killed at file-changing call " + std::to_string(k));
            write_bytes(m.path(disc), start);
            const traced_run t = run_kov_until(m, check_in, k);
            ASSERT_TRUE(t.killed);
            const std::vector<std::uint8_t> now = flat_of(m, disc);
            if (now == old_disc) {
                ++old_seen;
            } else {
                EXPECT_EQ(now, new_disc) << "neither the old disc nor the new one";
                ++new_seen;
            }
        }
        std::printf("[ figures  ] CI onto %s killed at %zu of %d file-changing calls: old %d, new %d\n", disc.c_str(),
                    points.size(), full.changing_calls, old_seen, new_seen);
        EXPECT_GT(old_seen, 0);
    }
}

}  // namespace
}  // namespace kov::faults
