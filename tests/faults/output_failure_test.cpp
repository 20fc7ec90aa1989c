// Standard output that cannot take what the program prints: a full disc, or
// a pipe nobody reads. The command ends with exit 1 and says so on standard
// error (or, with SIGPIPE in force, ends by it as every Unix tool does).
#include <gtest/gtest.h>

#include "faults/fault_support.h"

namespace kov::faults {
namespace {

class FaultOutput : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(build_fixture(m)); }
    testing::test_machine m;
};

struct output_case {
    const char* name;
    run_options options;
    int code;        // -1: ended by SIGPIPE
    const char* err;
};

run_options to_full_disc() {
    run_options o;
    o.output_to = "/dev/full";
    return o;
}
run_options to_closed_pipe(bool sigpipe_ignored) {
    run_options o;
    o.output_pipe_closed = true;
    o.sigpipe_ignored = sigpipe_ignored;
    return o;
}

TEST_F(FaultOutput, OutputThatCannotBeWrittenFailsTheCommand) {
    if (!fs::exists("/dev/full")) { GTEST_SKIP() << "no /dev/full here"; }
    const output_case cases[] = {
        {"full disc", to_full_disc(), 1, "The output could not be written (No space left on device).\n"},
        {"closed pipe, SIGPIPE ignored", to_closed_pipe(true), 1, "The output could not be written (Broken pipe).\n"},
        {"closed pipe", to_closed_pipe(false), -1, ""},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"--drive", "A=disc.imd", "YUFCAT", "A:"},
        {"YUFCAT", "kov"},
        {"--help"},
    };
    for (const output_case& c : cases) {
        for (const auto& command : commands) {
            SCOPED_TRACE(std::string(c.name) + ": " + command[command.size() > 2 ? 2 : 0]);
            const run_result r = run_kov(m, command, c.options);
            ASSERT_FALSE(r.hung);
            if (c.code < 0) {
                EXPECT_EQ(r.signal, SIGPIPE);
            } else {
                EXPECT_EQ(r.code, c.code);
            }
            EXPECT_EQ(r.err, c.err);
        }
    }
    // Nothing printed, nothing lost: the quiet command still succeeds.
    const run_result quiet = run_kov(m, {"PACK", "kov", "/Q"}, to_full_disc());
    EXPECT_EQ(quiet.code, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

}  // namespace
}  // namespace kov::faults
