// The real program run as a batch file runs it: in the test's directory,
// without TERM, keys from a file, both streams captured.
#pragma once

#include <cstdlib>
#include <string>

#include <sys/wait.h>

#include "support/test_machine.h"

namespace kov::testing {

struct binary_result {
    int code;
    std::string out;
    std::string err;
};

// `arguments` as a shell would split them; `input` is what it reads.
inline binary_result run_kov(const test_machine& machine, const std::string& arguments, const std::string& input) {
    write_text_file(machine.path("stdin.txt"), input);
    const std::string command = "cd '" + machine.root().string() + "' && env -u TERM '" KOV_BINARY "' " + arguments +
                                " <stdin.txt >stdout.txt 2>stderr.txt";
    const int status = std::system(command.c_str());
    const auto text = [&](const char* name) {
        const auto bytes = read_bytes(machine.path(name));
        return std::string(bytes.begin(), bytes.end());
    };
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text("stdout.txt"), text("stderr.txt")};
}

}  // namespace kov::testing
