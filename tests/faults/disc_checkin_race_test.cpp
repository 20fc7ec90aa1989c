// CI onto a disc image and another run on the same image, two real
// processes started together: the check-in holds the image exclusively, so
// the two take turns and the disc ends as one order of the two would leave
// it, never with the work of one lost under the other's. A lock held by any
// other process keeps the check-in from starting.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include <set>

#include "faults/race_support.h"
#include "support/yuf_image.h"

namespace kov::faults {
namespace {

using image = std::vector<std::uint8_t>;

std::set<std::string> live_names(const image& disc) {
    std::set<std::string> names;
    const testing::image_reader reader(disc);
    for (const testing::entry_bytes& e : reader.entries()) {
        if (testing::entry_type(e) != testing::image_type_purged) { names.insert(testing::entry_name(e)); }
    }
    return names;
}

// The sectors of the live entry `name` equal `data` filled with FF to whole sectors.
bool holds_file(const image& disc, const std::string& name, std::vector<std::uint8_t> data) {
    const testing::image_reader reader(disc);
    for (const testing::entry_bytes& e : reader.entries()) {
        if (testing::entry_type(e) == testing::image_type_purged || testing::entry_name(e) != name) { continue; }
        data.resize((data.size() + 255) / 256 * 256, 0xFF);
        const std::size_t at = std::size_t{testing::entry_start(e)} * 256;
        return std::size_t{testing::entry_length(e)} * 256 == data.size() && at + data.size() <= disc.size() &&
               std::equal(data.begin(), data.end(), disc.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return false;
}

struct pair_case {
    const char* name;
    std::vector<std::string> other;  // the run beside CI delta.bin disc.img
    // What is wrong with the result (empty: one order of the two runs).
    std::string (*problem)(const testing::test_machine& m, const image& before, const image& after);
};

const std::string delta = "DELTABIN  ";

std::string after_directory_copy(const testing::test_machine&, const image&, const image& after) {
    const std::set<std::string> copied{"GAMMABIN  "};
    std::set<std::string> checked_in = copied;
    checked_in.insert(delta);
    const std::set<std::string> names = live_names(after);
    if (names == copied) { return {}; }
    if (names == checked_in && holds_file(after, delta, tagged_bytes(5, 40))) { return {}; }
    return "the disc holds neither D2Y's files nor D2Y's and the one checked in after them";
}

std::string after_second_check_in(const testing::test_machine&, const image& before, const image& after) {
    std::set<std::string> expected = live_names(before);
    expected.insert(delta);
    expected.insert("EPSILONBIN");
    if (live_names(after) != expected) { return "a check-in was lost"; }
    if (!holds_file(after, delta, tagged_bytes(5, 40)) || !holds_file(after, "EPSILONBIN", tagged_bytes(6, 24))) {
        return "a file's sectors do not hold it";
    }
    return {};
}

std::string after_disc_copy(const testing::test_machine& m, const image& before, const image& after) {
    const image copy = read_bytes(m.path("copy.img"));
    return copy == before || copy == after ? std::string() : "the copy is neither the disc before nor after the CI";
}

const pair_case pair_cases[] = {
    {"DirectoryToDisc", {"D2Y", "one", "disc.img", "/Q"}, after_directory_copy},
    {"CheckIn", {"CI", "epsilon.bin", "disc.img", "/B", "/Q"}, after_second_check_in},
    {"DiscToDisc", {"Y2Y", "disc.img", "copy.img", "/Q"}, after_disc_copy},
};

void PrintTo(const pair_case& c, std::ostream* os) { *os << c.name; }

class DiscCheckInRace : public ::testing::TestWithParam<pair_case> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(build_fixture(m));
        ASSERT_NO_FATAL_FAILURE(make_disc_of(m, "disc.img", "kov"));
        ASSERT_NO_FATAL_FAILURE(build_second_directory(m));
        ASSERT_EQ(machine_end_operation(), 0);
        write_bytes(m.path("delta.bin"), tagged_bytes(5, 40));
        write_bytes(m.path("epsilon.bin"), tagged_bytes(6, 24));
    }
    testing::test_machine m;
};

TEST_P(DiscCheckInRace, TheTwoTakeTurns) {
    const pair_case& c = GetParam();
    const image start = read_bytes(m.path("disc.img"));
    int met = 0;
    const int rounds = tries(8);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        write_bytes(m.path("disc.img"), start);
        fs::remove(m.path("copy.img"));
        const std::vector<timed_result> r =
            run_together(m, {{"CI", "delta.bin", "disc.img", "/B", "/Q"}, c.other});
        ASSERT_EQ(r.size(), 2u);
        for (const timed_result& t : r) { ASSERT_EQ(t.result.code, 0) << t.result.err; }
        if (overlap_us(r[0], r[1]) > 0) { ++met; }
        const std::string problem = c.problem(m, start, read_bytes(m.path("disc.img")));
        EXPECT_EQ(problem, "");
    }
    std::printf("[ figures  ] CI onto disc.img || %s: %d rounds, %d with the runs alive together\n", c.name, rounds,
                met);
}

INSTANTIATE_TEST_SUITE_P(Pairs, DiscCheckInRace, ::testing::ValuesIn(pair_cases),
                         [](const ::testing::TestParamInfo<pair_case>& param) { return std::string(param.param.name); });

// Any other process holding a lock on the image, even a reader's: the
// check-in waits, and after the wait it has written nothing.
TEST_F(DiscCheckInRace, AReaderHoldingTheImageKeepsItOut) {
    const image start = read_bytes(m.path("disc.img"));
    const int fd = ::open(m.path("disc.img").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    ::setenv("KOV_LOCK_TIMEOUT", "0", 1);
    const run_result r = run_kov(m, {"CI", "delta.bin", "disc.img", "/B", "/Q"});
    ::unsetenv("KOV_LOCK_TIMEOUT");
    ::close(fd);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.starts_with("The disc image " + m.path("disc.img").string() + " is locked by another process (PID " +
                                  std::to_string(::getpid()) + " "))
        << r.err;
    EXPECT_EQ(read_bytes(m.path("disc.img")), start);
}

}  // namespace
}  // namespace kov::faults
