// A whole command line run in-process, its streams captured: what a batch
// file would see of the program.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/command_line.h"
#include "platform/screen/console.h"
#include "platform/machine.h"

namespace kov::testing {

struct run_result {
    int code;
    std::string out;
    std::string err;
};

// Program name first; disc images are saved as at the end of a real run.
inline run_result run(const std::vector<std::string>& args) {
    output_capture capture;
    const int code = run_command_line(args);
    machine_end_operation();
    return {code, capture.out(), capture.err()};
}

// The same for a step that must succeed quietly: its exit code, with any
// text on the error stream reported as a test failure.
inline int run_clean(const std::vector<std::string>& args, std::string* out = nullptr) {
    const run_result r = run(args);
    EXPECT_EQ(r.err, "") << args.at(1);
    if (out != nullptr) { *out = r.out; }
    return r.code;
}

}  // namespace kov::testing
