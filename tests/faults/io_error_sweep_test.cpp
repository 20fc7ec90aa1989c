// The real program run under strace with one injected error (EIO) at a time:
// the Nth read, lseek, write, rename, fsync, openat, newfstatat, chmod,
// unlink, getdents64, close, getcwd ... of a whole run, for every N the clean
// run reaches, for every command (and VERIFY's repairs), over a KOV directory
// whose files carry stored names (two copies of one disc into one directory,
// then two check-outs). Each run must either exit 0 with the clean run's result, or
// fail with a message and leave every KOV directory consistent: each live
// entry names a file of its length, each entry is one the directory had or
// one the clean run makes, and no data that was listed is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "faults/fault_support.h"
#include "subsystem/dos_names.h"
#include "ui/text.h"

extern char** environ;

namespace kov::faults {
namespace {

// Every call that moves data to or from a file or makes a change durable,
// and every call that opens, looks at, lists, makes, links, removes, resizes
// or closes one, sets its mode, or asks for the working directory. A call
// the program does not make in the clean run is not swept.
const std::vector<std::string> swept_calls = {
    "read",     "pread64",  "lseek",      "write",     "pwrite64", "rename",   "renameat", "renameat2",
    "fsync",    "fdatasync", "syncfs",    "openat",    "open",     "newfstatat", "fstat",  "stat",
    "lstat",    "statx",    "chmod",      "fchmod",    "fchmodat", "ftruncate", "truncate", "fallocate",
    "link",     "linkat",   "unlink",     "unlinkat",  "getdents64", "mkdir",  "mkdirat",  "close",
    "getcwd"};

// A call that writes data fails as a full disc and as a full quota too.
const std::vector<std::string> write_calls = {"write", "pwrite64", "fallocate", "ftruncate"};
const std::vector<std::string> write_errors = {"EIO", "ENOSPC", "EDQUOT"};

std::string joined(const std::vector<std::string>& words, const char* between) {
    std::string text;
    for (const std::string& w : words) { text += (text.empty() ? "" : between) + w; }
    return text;
}

std::string strace_program() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/strace";
        if (::access(candidate.c_str(), X_OK) == 0) { return candidate; }
    }
    return {};
}

struct child_result {
    int code = -1;
    int signal = 0;
    bool hung = false;
    std::string out;
    std::string err;
};

// Runs argv (argv[0] a full path) in `cwd` with standard input `input`, the
// streams in `io`, the clock fixed, no terminal. Waits at most 60 s.
child_result run_child(const std::vector<std::string>& argv, const fs::path& cwd, const fs::path& io,
                       const std::string& input) {
    fs::create_directories(io);
    testing::write_text_file(io / "stdin", input);
    const run_result r = run_redirected(cwd, argv, traced_environment_fixed_clock(), io);
    return {r.code, r.signal, r.hung, r.out, r.err};
}

// The program under strace: with `inject` empty, every swept call traced
// into `trace`; otherwise only `inject`, its `when`-th call failing with `error`.
std::vector<std::string> traced_command(const std::string& strace, const std::vector<std::string>& args,
                                        const std::string& inject, int when, const fs::path& trace,
                                        const std::string& error = "EIO") {
    std::vector<std::string> argv = {strace, "-f", "-qq", "-y", "-o", trace.empty() ? "/dev/null" : trace.string()};
    if (inject.empty()) {
        argv.push_back("-e");
        argv.push_back("trace=" + joined(swept_calls, ","));
    } else {
        argv.insert(argv.end(), {"-e", "trace=" + inject, "-e",
                                 "inject=" + inject + ":error=" + error + ":when=" + std::to_string(when)});
    }
    argv.emplace_back(KOV_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// Whether strace can make a call fail here (no ptrace in some containers).
bool injection_works(const std::string& strace, const fs::path& scratch) {
    const child_result r = run_child({strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=write", "-e",
                                      "inject=write:error=EIO:when=1", "/bin/echo", "probe"},
                                     scratch, scratch / "io", "");
    return !r.hung && r.code != 0 && r.code != 127 && r.out.empty();
}

// One traced call of the clean run: its name and what it was given.
struct traced_call {
    std::string name;
    std::string text;
};

// "fd</long/path/NAME>" as "fd<NAME>", and a quoted path below the test's
// scratch directory by its last names, for the report.
std::string short_paths(std::string text) {
    for (std::size_t quote = text.find("\"/"); quote != std::string::npos; quote = text.find("\"/", quote + 1)) {
        const std::size_t close = text.find('"', quote + 1);
        const std::size_t scratch = text.find(".sweep/", quote);
        if (close == std::string::npos || scratch == std::string::npos || scratch > close) { continue; }
        const std::size_t run_end = text.find('/', scratch + 7);
        if (run_end != std::string::npos && run_end < close) { text.erase(quote + 1, run_end + 1 - (quote + 1)); }
    }
    for (std::size_t open = text.find('<'); open != std::string::npos; open = text.find('<', open + 1)) {
        const std::size_t close = text.find('>', open);
        if (close == std::string::npos) { break; }
        const std::size_t slash = text.rfind('/', close);
        if (slash != std::string::npos && slash > open) { text.erase(open + 1, slash - open); }
    }
    return text;
}

std::vector<traced_call> read_trace(const fs::path& trace) {
    std::vector<traced_call> calls;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        const std::size_t name_at = line.find_first_not_of("0123456789 ");
        const std::size_t open = line.find('(', name_at);
        if (name_at == std::string::npos || open == std::string::npos) { continue; }
        const std::string name = line.substr(name_at, open - name_at);
        if (std::find(swept_calls.begin(), swept_calls.end(), name) == swept_calls.end()) { continue; }
        calls.push_back({name, short_paths(line.substr(name_at, 400)).substr(0, 90)});
    }
    return calls;
}

// ---- the state of the test root ---------------------------------------------------

using content = std::vector<std::uint8_t>;
// Shorter contents first, equal sizes byte by byte: a plain order of our own,
// as GCC 12 at -O2 reports a false overread in the library's three-way compare
// of two byte vectors.
struct content_order {
    bool operator()(const content& a, const content& b) const {
        if (a.size() != b.size()) { return a.size() < b.size(); }
        const auto [left, right] = std::mismatch(a.begin(), a.end(), b.begin());
        return left != a.end() && *left < *right;
    }
};
using content_count = std::map<content, int, content_order>;

bool is_directory_file(const std::string& relative) {
    return fs::path(relative).filename().string().starts_with("KOVYUF.");
}

// A live entry with the data of the file it names.
struct listed {
    std::string directory;
    std::vector<std::uint8_t> entry;  // the 32 bytes
    content data;
    auto operator<=>(const listed&) const = default;
};

// The file of a live entry: the derived name, or the stored one its record
// gives (the rules every reader of the directory file keeps).
std::string entry_file_name(const testing::image_reader& image, const testing::entry_bytes& e, std::uint32_t slot,
                            std::size_t file_size) {
    const std::string derived = dos_base_name(testing::entry_name(e));
    if (image.record_offset(slot) + 16 > file_size) { return derived; }
    const std::string stored = image.record_name(slot);
    if (!is_plain_dos_name(stored)) { return derived; }
    const std::size_t n = std::min<std::size_t>(derived.size(), 10);
    if (stored.compare(0, n, derived, 0, n) == 0) { return stored; }
    if (image.record_flag(slot) == 1 && dos_unique_name(derived, slot) == stored) { return stored; }
    return derived;
}

// The host file of a DOS name in `files` (exact spelling, else case-blind).
const file_state* find_file(const tree& files, const std::string& directory, const std::string& name) {
    const std::string exact = directory + "/" + name;
    if (const auto it = files.find(exact); it != files.end()) { return &it->second; }
    std::string upper = exact;
    upcase(upper);
    for (const auto& [path, state] : files) {
        std::string p = path;
        upcase(p);
        if (p == upper) { return &state; }
    }
    return nullptr;
}

struct root_state {
    tree files;
    std::vector<listed> entries;  // of every KOV directory, in order
    content_count named;          // data named by live entries
    content_count anywhere;       // data of every file but the directory files
    std::vector<std::string> problems;
};

root_state read_root(const fs::path& root) {
    root_state s;
    s.files = snapshot(root);
    for (const auto& [path, state] : s.files) {
        if (!is_directory_file(path)) { ++s.anywhere[state.bytes]; }
    }
    for (const auto& [path, state] : s.files) {
        if (fs::path(path).filename() != "KOVYUF.DIR") { continue; }
        const std::string directory = fs::path(path).parent_path().string();
        const testing::image_reader image(state.bytes);
        if (!image.holds_directory()) {
            s.problems.push_back(path + " cannot be read as a directory file");
            continue;
        }
        const std::vector<testing::entry_bytes> entries = image.entries();
        for (std::uint32_t slot = 0; slot < entries.size(); ++slot) {
            const testing::entry_bytes& e = entries[slot];
            if (testing::entry_type(e) == testing::image_type_purged) { continue; }
            const std::string name = entry_file_name(image, e, slot, state.bytes.size());
            const file_state* file = find_file(s.files, directory, name);
            if (file == nullptr) {
                s.problems.push_back(directory + ": slot " + std::to_string(slot) + " names " + name +
                                     ", which does not exist");
                continue;
            }
            if (file->bytes.size() != std::size_t{testing::entry_length(e)} * 256) {
                s.problems.push_back(directory + "/" + name + ": " + std::to_string(file->bytes.size()) +
                                     " bytes, listed as " + std::to_string(testing::entry_length(e)) + " sectors");
            }
            s.entries.push_back({directory, {e.begin(), e.end()}, file->bytes});
            ++s.named[file->bytes];
        }
    }
    return s;
}

// What a run that failed may leave: see the file's opening comment. An entry
// whose file was missing or short before the run may still be so.
std::vector<std::string> failed_run_problems(const root_state& before, const root_state& clean,
                                             const root_state& after) {
    std::vector<std::string> problems;
    for (const std::string& problem : after.problems) {
        if (std::find(before.problems.begin(), before.problems.end(), problem) == before.problems.end()) {
            problems.push_back(problem);
        }
    }
    std::set<listed> known(before.entries.begin(), before.entries.end());
    known.insert(clean.entries.begin(), clean.entries.end());
    for (const listed& entry : after.entries) {
        if (!known.contains(entry)) {
            const std::string name(entry.entry.begin(), entry.entry.begin() + 10);
            problems.push_back(entry.directory + ": an entry for " + name + " that is neither old nor new");
        }
    }
    const auto count = [](const content_count& counts, const content& data) {
        const auto it = counts.find(data);
        return it == counts.end() ? 0 : it->second;
    };
    for (const auto& [data, listed_before] : before.named) {
        // Listed both before and after the clean run: listed whatever happened.
        const int wanted = std::min(listed_before, count(clean.named, data));
        if (count(after.named, data) < wanted) {
            problems.push_back("data of " + std::to_string(data.size()) + " bytes listed " + std::to_string(wanted) +
                               " times before and after the clean run, now " +
                               std::to_string(count(after.named, data)));
        }
        const int kept = std::min(count(before.anywhere, data), count(clean.anywhere, data));
        if (count(after.anywhere, data) < kept) {
            problems.push_back("data of " + std::to_string(data.size()) + " bytes lost: " +
                               std::to_string(count(after.anywhere, data)) + " copies left of " + std::to_string(kept));
        }
    }
    return problems;
}

// ---- the sweep ----------------------------------------------------------------------

// What a case changes in the fixture before its runs, in the test's root.
using fixture_change = void (*)(testing::test_machine& m);

struct command_case {
    const char* label;
    std::vector<std::string> args;
    std::string input;
    fixture_change change = nullptr;
};

// The first file of `directory` whose name begins with `prefix`.
fs::path first_file_named(const fs::path& directory, const std::string& prefix) {
    std::vector<fs::path> found;
    for (const auto& item : fs::directory_iterator(directory)) {
        if (item.path().filename().string().starts_with(prefix)) { found.push_back(item.path()); }
    }
    std::sort(found.begin(), found.end());
    return found.empty() ? fs::path{} : found.front();
}

// Two entries for VERIFY to repair: GAMMABIN's file removed, and the
// second copy's BETABIN (BETABIN_._04) emptied.
void lose_two_files(testing::test_machine& m) {
    fs::remove(m.path("work/GAMMABIN"));
    const fs::path emptied = first_file_named(m.path("work"), "BETABIN");
    ASSERT_FALSE(emptied.empty());
    fs::permissions(emptied, fs::perms::owner_write, fs::perm_options::add);
    fs::resize_file(emptied, 0);
    fs::permissions(emptied, fs::perms::owner_write, fs::perm_options::remove);
}

// An ASCII entry whose file is gone, for VERIFY to make an empty one.
void lose_ascii_file(testing::test_machine& m) {
    testing::write_text_file(m.path("note.txt"), "first line\nsecond line\n");
    const run_result r = run_kov(m, {"CI", "note.txt", "work", "/A", "/Q"});
    ASSERT_EQ(r.code, 0) << r.err;
    const fs::path data = first_file_named(m.path("work"), "NOTE");
    ASSERT_FALSE(data.empty());
    fs::remove(data);
}

void PrintTo(const command_case& c, std::ostream* os) { *os << joined(c.args, " "); }

std::string case_name(const ::testing::TestParamInfo<command_case>& info) { return info.param.label; }

class FaultIoErrorSweep : public ::testing::TestWithParam<command_case> {
protected:
    // work: two copies of disc.imd (3 files) with the second under generated
    // names, ALPHABIN and BETABIN of the first copy checked out into out/;
    // copy/ an empty directory; delta.bin a file to check in; target.img a
    // flat YUF disc to copy onto.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(build_fixture(m));
        ASSERT_NO_FATAL_FAILURE(make_disc_of(m, "target.img", "kov"));
        fs::create_directories(m.path("work"));
        fs::create_directories(m.path("out"));
        fs::create_directories(m.path("copy"));
        write_bytes(m.path("delta.bin"), tagged_bytes(7, 20));
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"Y2D", "disc.imd", "work", "/Q"}, {"Y2D", "disc.imd", "work", "/Q"},
              {"CO", "work", "ALPHABIN", "out/alpha.bin", "/Q"}, {"CO", "work", "BETABIN", "out/beta.bin", "/Q"}}) {
            const run_result r = run_kov(m, args);
            ASSERT_EQ(r.code, 0) << joined(args, " ") << ": " << r.err;
        }
    }
    testing::test_machine m;
};

struct sweep_job {
    std::string call;
    int when = 0;
    std::string text;  // the call in the clean run
    std::string error;  // what it fails with
};

struct sweep_figures {
    int runs = 0;
    int same_as_clean = 0;
    int failed_cleanly = 0;
    std::vector<std::string> bad;
};

TEST_P(FaultIoErrorSweep, EveryInjectedErrorEndsWellOrFailsConsistently) {
    const command_case& command = GetParam();
    const std::string strace = strace_program();
    if (strace.empty()) { GTEST_SKIP() << "strace is not installed"; }
    const fs::path base = m.root().string() + ".sweep";
    std::error_code ec;
    fs::remove_all(base, ec);
    fs::create_directories(base);
    struct remove_base {
        fs::path path;
        ~remove_base() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } cleanup{base};
    if (!injection_works(strace, base)) { GTEST_SKIP() << "strace cannot inject errors here (no ptrace?)"; }

    if (command.change != nullptr) { ASSERT_NO_FATAL_FAILURE(command.change(m)); }
    const fs::path fixture = base / "fixture";
    restore(m.root(), fixture);
    const root_state before = read_root(fixture);
    // Only a case that takes files away starts from entries without them.
    if (command.change == nullptr) { ASSERT_TRUE(before.problems.empty()) << joined(before.problems, "\n"); }

    // The clean run, traced; a second one must give the same result, or the
    // comparison below would mean nothing.
    const fs::path clean_root = base / "clean";
    restore(fixture, clean_root);
    const child_result clean =
        run_child(traced_command(strace, command.args, "", 0, base / "trace"), clean_root, base / "clean.io",
                  command.input);
    ASSERT_EQ(clean.code, 0) << clean.err;
    const root_state clean_state = read_root(clean_root);
    ASSERT_TRUE(clean_state.problems.empty()) << joined(clean_state.problems, "\n");
    {
        const fs::path again = base / "again";
        restore(fixture, again);
        const child_result r = run_child(traced_command(strace, command.args, "", 0, base / "trace2"), again,
                                         base / "again.io", command.input);
        ASSERT_EQ(r.code, 0) << r.err;
        ASSERT_EQ(snapshot(again), clean_state.files) << "two clean runs differ";
        ASSERT_EQ(r.out, clean.out);
    }

    // The keys come from standard input, where a failed read is the end of
    // the input (the command-line tests cover that); a sanitizer's runtime
    // probes memory through a pipe of its own. Those calls are counted for
    // the numbering but not failed.
    std::vector<sweep_job> jobs;
    std::map<std::string, int> per_call;
    int key_reads = 0;
    int pipe_calls = 0;
    for (const traced_call& call : read_trace(base / "trace")) {
        const int when = ++per_call[call.name];
        const std::string_view first_argument = std::string_view(call.text).substr(call.name.size());
        if (first_argument.starts_with("(0<")) {
            ++key_reads;
            continue;
        }
        if (first_argument.substr(0, first_argument.find('>')).find("<pipe:") != std::string_view::npos) {
            ++pipe_calls;
            continue;
        }
        const bool writes = std::find(write_calls.begin(), write_calls.end(), call.name) != write_calls.end();
        for (const std::string& error : writes ? write_errors : std::vector<std::string>{"EIO"}) {
            jobs.push_back({call.name, when, call.text, error});
        }
    }
    ASSERT_FALSE(jobs.empty());

    sweep_figures figures;
    std::mutex lock;
    std::atomic<std::size_t> next{0};
    const unsigned workers = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 6u);
    std::vector<std::jthread> pool;
    for (unsigned w = 0; w < workers; ++w) {
        pool.emplace_back([&, w] {
            const fs::path root = base / ("run" + std::to_string(w));
            const fs::path io = base / ("run" + std::to_string(w) + ".io");
            for (std::size_t i = next++; i < jobs.size(); i = next++) {
                const sweep_job& job = jobs[i];
                restore(fixture, root);
                const child_result r =
                    run_child(traced_command(strace, command.args, job.call, job.when, {}, job.error), root, io,
                              command.input);
                std::vector<std::string> problems;
                bool same = false;
                if (r.hung || r.signal != 0) {
                    problems.push_back(r.hung ? "hung" : "ended by signal " + std::to_string(r.signal));
                } else if (r.code == 0) {
                    same = snapshot(root) == clean_state.files && r.out == clean.out;
                    if (!same) { problems.push_back("exit 0, but not with the clean run's result"); }
                } else {
                    if (r.err.empty()) { problems.push_back("exit " + std::to_string(r.code) + " without a message"); }
                    const std::vector<std::string> found = failed_run_problems(before, clean_state, read_root(root));
                    problems.insert(problems.end(), found.begin(), found.end());
                }
                const std::lock_guard<std::mutex> hold(lock);
                ++figures.runs;
                if (!problems.empty()) {
                    figures.bad.push_back(job.call + " #" + std::to_string(job.when) + " " + job.error + " (" +
                                          job.text + "): exit " + std::to_string(r.code) + ", " +
                                          joined(problems, "; ") +
                                          (r.err.empty() ? "" : "; stderr: " + r.err.substr(0, 200)));
                } else if (same) {
                    ++figures.same_as_clean;
                } else {
                    ++figures.failed_cleanly;
                }
            }
        });
    }
    pool.clear();

    std::string calls;
    for (const auto& [name, n] : per_call) { calls += " " + name + " " + std::to_string(n); }
    if (key_reads > 0) { calls += ", less " + std::to_string(key_reads) + " of standard input"; }
    if (pipe_calls > 0) { calls += ", less " + std::to_string(pipe_calls) + " on the sanitizer's pipes"; }
    std::printf("[ figures  ] %s: %d runs, one error each (EIO; a write also ENOSPC and EDQUOT) at the calls (%s), "
                "%d as the clean run, %d failed with a message and "
                "consistent, %zu bad\n",
                command.label, figures.runs, calls.substr(1).c_str(), figures.same_as_clean, figures.failed_cleanly,
                figures.bad.size());
    EXPECT_EQ(figures.runs, static_cast<int>(jobs.size()));
    EXPECT_TRUE(figures.bad.empty()) << joined(figures.bad, "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FaultIoErrorSweep,
    ::testing::Values(command_case{"CI_new", {"CI", "delta.bin", "work", "/B", "/Q"}, ""},
                      command_case{"CI_replace", {"CI", "beta.bin", "work", "/B", "/R", "/Q"}, ""},
                      command_case{"CO_out", {"CO", "work", "ALPHABIN", "out/again.bin", "/Q"}, ""},
                      command_case{"CO_in_place", {"CO", "work", "GAMMABIN", "g.out", "/Q"}, ""},
                      command_case{"Y2D", {"Y2D", "disc.imd", "work", "/Q"}, ""},
                      command_case{"D2D", {"D2D", "work", "copy", "/Q"}, ""},
                      command_case{"D2Y", {"D2Y", "work", "target.img", "/Q"}, ""},
                      command_case{"CI_disc", {"CI", "delta.bin", "target.img", "/B", "/Q"}, ""},
                      command_case{"INIT", {"INIT", "new.img", "/3", "/Q"}, "\n"},
                      command_case{"PACK", {"PACK", "work", "/Q"}, ""},
                      command_case{"VERIFY", {"VERIFY", "work"}, "PPPPPPPPPP"},
                      command_case{"VERIFY_purge", {"VERIFY", "work"}, "PPPPPPPPPP", lose_two_files},
                      command_case{"VERIFY_create", {"VERIFY", "work"}, "CCCCCCCCCC", lose_ascii_file},
                      command_case{"YUFCAT", {"YUFCAT", "work"}, ""}),
    case_name);

}  // namespace
}  // namespace kov::faults
