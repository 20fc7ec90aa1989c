// VERIFY's purge of an entry whose file is missing, with the write of
// KOVYUF.DIR failing (a full disc, a full quota, an I/O error) or the open,
// the look at the open file, the flush or the final read-only step failing
// under it (strace injects the error into that one call of the real
// program). Each failure is said and the run exits 1, also with --status;
// KOVYUF.DIR keeps the entry unless the step that failed came after it was
// written.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "faults/fault_support.h"

namespace kov::faults {
namespace {

const char* const strace = "/usr/bin/strace";

// One line of the trace: the call's name and the whole line.
struct call_line {
    std::string name;
    std::string text;
};

std::vector<call_line> read_calls(const fs::path& trace) {
    std::vector<call_line> calls;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find_first_not_of("0123456789 ");
        const std::size_t open = line.find('(', at);
        if (at == std::string::npos || open == std::string::npos) { continue; }
        calls.push_back({line.substr(at, open - at), line});
    }
    return calls;
}

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The program under strace in the test's root: traced into `trace`, or with
// the `when`-th call of `call` failing with `error`.
std::vector<std::string> under_strace(const std::vector<std::string>& args, const std::string& call, int when,
                                      const std::string& error, const fs::path& trace) {
    std::vector<std::string> argv = {"-f", "-qq", "-y", "-o", trace.empty() ? "/dev/null" : trace.string()};
    if (call.empty()) {
        argv.insert(argv.end(), {"-e", "trace=openat,newfstatat,chmod,write,fsync"});
    } else {
        argv.insert(argv.end(), {"-e", "trace=" + call, "-e",
                                 "inject=" + call + ":error=" + error + ":when=" + std::to_string(when)});
    }
    argv.emplace_back(KOV_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// Runs strace with `argv` in the test's root, the keys `input` on standard input.
run_result run_strace(const testing::test_machine& m, const std::vector<std::string>& argv, const std::string& input) {
    const fs::path io = io_directory(m);
    testing::write_text_file(io / "stdin", input);
    std::vector<std::string> args = argv;
    args.insert(args.begin(), strace);
    return run_redirected(m.root(), args, traced_environment(), io);
}

class FaultVerifyRepair : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(strace, X_OK) != 0) { GTEST_SKIP() << "strace is not installed"; }
        ASSERT_NO_FATAL_FAILURE(build_fixture(m));
        fs::remove(m.path("kov/BETABIN"));  // the entry VERIFY offers to purge
    }
    testing::test_machine m;
};

TEST_F(FaultVerifyRepair, FailedPurgeIsSaidAndFailsTheRun) {
    const fs::path directory_file = m.path("kov/KOVYUF.DIR");
    const auto directory = read_bytes(directory_file);
    // KOVYUF.DIR as it was before the run: the entry back, the file read-only.
    const auto put_back = [&] {
        fs::permissions(directory_file, fs::perms::owner_write, fs::perm_options::add);
        write_bytes(directory_file, directory);
        fs::permissions(directory_file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    };
    const fs::path trace = m.root().string() + ".trace";
    const run_result clean = run_strace(m, under_strace({"VERIFY", "kov"}, "", 0, "", trace), "P");
    if (has(clean.err, "strace:")) { GTEST_SKIP() << "strace cannot trace here: " << clean.err; }
    ASSERT_EQ(clean.code, 0) << clean.err;
    ASSERT_EQ(live_entries(directory_file)->size(), 2U);
    const std::vector<call_line> calls = read_calls(trace);
    fs::remove(trace);
    put_back();

    // Where each step is in the clean run: its call's number among the
    // calls of its name, counting from the write open of KOVYUF.DIR.
    std::size_t opened = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].name == "openat" && has(calls[i].text, "KOVYUF.DIR") && has(calls[i].text, "O_WRONLY")) {
            opened = i;
            break;
        }
    }
    ASSERT_LT(opened, calls.size()) << "no write open of KOVYUF.DIR";
    const auto number_of = [&](const std::string& name, const std::function<bool(const std::string&)>& is) {
        int n = 0;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].name != name) { continue; }
            ++n;
            if (i >= opened && is(calls[i].text)) { return n; }
        }
        return 0;
    };
    const auto on_directory_file = [](const std::string& text) { return has(text, "KOVYUF.DIR>"); };
    const int open_call = number_of("openat", [](const std::string& text) { return has(text, "O_WRONLY"); });
    const int look_call = number_of("newfstatat", on_directory_file);
    const int write_call = number_of("write", on_directory_file);
    const int flush_call = number_of("fsync", on_directory_file);
    const int protect_call = number_of("chmod", [](const std::string& text) { return has(text, ", 0444)"); });
    for (const int n : {open_call, look_call, write_call, flush_call, protect_call}) { ASSERT_GT(n, 0); }

    const std::string update = "Cannot update kov\\KOVYUF.DIR.\n";
    const std::string protect = "Cannot make " + directory_file.string() + " read-only (Input/output error).\n";
    const struct {
        const char* call;
        int when;
        const char* error;
        std::string message;
        bool purged;  // the entry went before the step failed
    } cases[] = {
        {"write", write_call, "ENOSPC", update, false},
        {"write", write_call, "EDQUOT", update, false},
        {"write", write_call, "EIO", update, false},
        {"openat", open_call, "EIO", update, false},
        {"newfstatat", look_call, "EIO", update, false},
        {"fsync", flush_call, "EIO", update, true},
        {"chmod", protect_call, "EIO", protect, true},
    };
    for (const auto& c : cases) {
        for (const bool status : {false, true}) {
            SCOPED_TRACE(std::string(c.call) + " " + c.error + (status ? " with --status" : ""));
            std::vector<std::string> args = {"VERIFY", "kov"};
            if (status) { args.insert(args.begin(), "--status"); }
            const run_result r = run_strace(m, under_strace(args, c.call, c.when, c.error, {}), "P");
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.err, c.message);
            const auto entries = live_entries(directory_file);
            ASSERT_TRUE(entries.has_value());
            EXPECT_EQ(entries->size(), c.purged ? 2U : 3U);
            if (!c.purged) { EXPECT_EQ(read_bytes(directory_file), directory); }
            put_back();
        }
    }
}

}  // namespace
}  // namespace kov::faults
