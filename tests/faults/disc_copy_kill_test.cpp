// Y2Y, the real program killed (SIGKILL) before each of its file-changing
// system calls in turn: an existing destination is the old disc or the
// copy, never a mixture; a new one is not there or is the whole copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "faults/fault_support.h"

namespace kov::faults {
namespace {

class FaultDiscCopyKill : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(build_fixture(m));
        ASSERT_NO_FATAL_FAILURE(build_second_directory(m));
        // old.hfe, of the same medium, holds another disc.
        ASSERT_NO_FATAL_FAILURE(make_disc_of(m, "old.hfe", "one"));
        old_bytes = read_bytes(m.path("old.hfe"));
    }

    testing::test_machine m;
    std::vector<std::uint8_t> old_bytes;
};

TEST_F(FaultDiscCopyKill, TheDestinationIsTheOldDiscOrTheWholeCopy) {
    const std::vector<std::uint8_t> source = flat_of(m, "disc.imd");
    ASSERT_EQ(source.size(), 2464u * 256u);
    struct row {
        const char* destination;
        bool existing;
    };
    for (const row& r : {row{"old.hfe", true}, row{"new.imd", false}}) {
        SCOPED_TRACE(r.destination);
        const std::vector<std::string> copy = {"Y2Y", "disc.imd", r.destination, "/Q"};
        const traced_run full = run_kov_until(m, copy, 0);
        if (!full.traced || full.changing_calls == 0) { GTEST_SKIP() << "ptrace is not available"; }
        ASSERT_EQ(full.result.code, 0) << full.result.err;
        ASSERT_EQ(flat_of(m, r.destination), source);

        int old_seen = 0;
        int new_seen = 0;
        const std::vector<int> points = kill_points(full.changing_calls, 40);
        for (const int k : points) {
            SCOPED_TRACE("killed at file-changing call " + std::to_string(k));
            if (r.existing) {
                write_bytes(m.path(r.destination), old_bytes);
            } else {
                fs::remove(m.path(r.destination));
            }
            const traced_run t = run_kov_until(m, copy, k);
            ASSERT_TRUE(t.killed);
            const bool there = fs::exists(m.path(r.destination));
            if (r.existing ? read_bytes(m.path(r.destination)) == old_bytes : !there) {
                ++old_seen;
            } else {
                ASSERT_TRUE(there);
                EXPECT_EQ(flat_of(m, r.destination), source);
                ++new_seen;
            }
        }
        std::printf("Y2Y onto %s killed at %zu of %d file-changing calls: old %d, copy %d\n", r.destination,
                    points.size(), full.changing_calls, old_seen, new_seen);
        EXPECT_GT(old_seen, 0);
    }
}

}  // namespace
}  // namespace kov::faults
