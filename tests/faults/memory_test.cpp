// The real program short of memory: under a shell's `ulimit -v`, and under
// strace with every allocation of memory from the system failing from some
// point of the run on. A run ends with the clean run's result or with a
// message and exit 1, never by a signal (an abort on std::bad_alloc, a
// crash); a compressed image that unpacks to more than any disc is refused
// by name before it takes the memory.
//
// brk is failed as the kernel fails it (the old break comes back, here 0),
// not with an error number: the kernel never returns one, and the C library
// would take -ENOMEM for the new break and crash on its own.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "faults/fault_support.h"
#include "frame/memory_guard.h"
#include "platform/media/compressed_images.h"

namespace kov::faults {
namespace {

// A sanitizer build maps terabytes of shadow memory at start: it cannot run
// under a small address-space limit, and its own allocator is not glibc's.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitizer_build = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitizer_build = true;
#else
constexpr bool sanitizer_build = false;
#endif
#else
constexpr bool sanitizer_build = false;
#endif

using disc_media::compression;
using bytes = std::vector<std::uint8_t>;

std::string on_path(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/" + tool;
        if (::access(candidate.c_str(), X_OK) == 0) { return candidate; }
    }
    return {};
}

// Runs `argv` (argv[0] a full path) in the test's root with `input` on its
// standard input and TMPDIR set to `tmpdir`; waits at most 60 s.
// With `tight_heap` the C library's heap grows by no more than each
// allocation needs, so that every allocation past the first ones is a call
// of memory from the system.
run_result run_program(const testing::test_machine& m, const std::vector<std::string>& argv,
                       const std::string& input, const fs::path& tmpdir, bool tight_heap = false) {
    const fs::path io = io_directory(m);
    testing::write_text_file(io / "stdin", input);
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (std::string& a : args) { pointers.push_back(a.data()); }
    pointers.push_back(nullptr);
    const std::string root = m.root().string();
    const std::string tmp = tmpdir.string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(root.c_str()) != 0) { ::_exit(126); }
        const int in = ::open((io / "stdin").c_str(), O_RDONLY);
        const int out = ::open((io / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open((io / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) { ::_exit(126); }
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::unsetenv("TERM");
        ::setenv("TMPDIR", tmp.c_str(), 1);
        ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
        if (tight_heap) { ::setenv("GLIBC_TUNABLES", "glibc.malloc.top_pad=0", 1); }
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    run_result r;
    int status = 0;
    r.hung = wait_at_most_a_minute(pid, status);
    collect(r, status, io);
    return r;
}

// The program through a shell whose `ulimit -v` is `kilobytes`.
run_result run_limited(const testing::test_machine& m, long kilobytes, const std::vector<std::string>& args,
                       const std::string& input, const fs::path& tmpdir) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\"",
                                     KOV_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(m, argv, input, tmpdir);
}

std::string described(const run_result& r) {
    return "exit " + std::to_string(r.code) + ", signal " + std::to_string(r.signal) + (r.hung ? ", hung" : "") +
           "\nstderr: " + r.err;
}

// Ended by itself with 0, or with 1 and a message; no abort's words.
void expect_ended_well(const run_result& r, const std::string& what) {
    EXPECT_FALSE(r.hung) << what;
    EXPECT_EQ(r.signal, 0) << what << ": " << described(r);
    EXPECT_TRUE(r.code == 0 || r.code == 1) << what << ": " << described(r);
    if (r.code == 1) { EXPECT_FALSE(r.err.empty()) << what << ": exit 1 without a message"; }
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << what << ": " << r.err;
}

class FaultMemory : public ::testing::Test {
protected:
    // The fixture of fault_support.h (kov/ with three files, disc.imd), a
    // gzip copy of the disc, an empty directory, a file to check in; the
    // unpacked copies go to a temporary directory beside the root.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(build_fixture(m));
        write_bytes(m.path("disc.imd.gz"), disc_media::compress(compression::gzip, read_bytes(m.path("disc.imd"))));
        fs::create_directories(m.path("empty"));
        write_bytes(m.path("delta.bin"), tagged_bytes(7, 20));
        tmpdir = m.root().string() + ".tmp";
        fs::create_directories(tmpdir);
        restore(m.root(), saved);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(tmpdir, ec);
        fs::remove_all(saved, ec);
    }
    void put_back() { restore(saved, m.root()); }

    testing::test_machine m;
    fs::path tmpdir;
    fs::path saved = m.root().string() + ".saved";
};

struct command_case {
    std::vector<std::string> args;
    std::string input;
};

// Every command word, each on what it works on.
std::vector<command_case> every_command() {
    return {
        {{"YUFCAT", "kov"}, ""},
        {{"--drive", "A=disc.imd.gz", "YUFCAT", "A:"}, ""},
        {{"VERIFY", "kov"}, ""},
        {{"CI", "delta.bin", "kov", "/B", "/Q"}, ""},
        {{"CHECKIN", "alpha.bin", "kov", "/B", "/R", "/Q"}, ""},
        {{"CO", "kov", "ALPHABIN", "out.bin", "/Q"}, ""},
        {{"CHECKOUT", "kov", "BETABIN", "out2.bin", "/Q"}, ""},
        {{"PACK", "kov", "/Q"}, ""},
        {{"--drive", "A=disc.imd.gz", "Y2D", "A:", "empty", "/Q"}, ""},
        {{"--drive", "A=disc.imd", "YUF2DOS", "A:", "empty", "/Q"}, ""},
        {{"--drive", "A=disc.imd.gz", "D2Y", "kov", "A:", "/Q"}, ""},
        {{"--drive", "A=disc.imd", "DOS2YUF", "kov", "A:", "/Q"}, ""},
        {{"D2D", "kov", "empty", "/Q"}, ""},
        {{"DOS2DOS", "kov", "empty", "/Q"}, ""},
        {{"--drive", "A=new.img.gz", "INIT", "A", "/3", "/Q"}, "\n"},
        {{"--drive", "A=new.imd", "INITIALIZE", "A", "/3", "/Q"}, "\n"},
    };
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) { text += (text.empty() ? "" : " ") + w; }
    return text;
}

// 1 MiB of zeros packed, `members` times over: one stream that unpacks to
// that many MiB, from a file of a few hundred kilobytes.
bytes packed_zeros(compression kind, int members) {
    const bytes member = disc_media::compress(kind, bytes(std::size_t{1} << 20, 0));
    bytes all;
    for (int i = 0; i < members; ++i) { all.insert(all.end(), member.begin(), member.end()); }
    return all;
}

TEST_F(FaultMemory, ACompressedImageLargerThanAnyDiscIsRefusedByNameUnderUlimit) {
    if (sanitizer_build) { GTEST_SKIP() << "a sanitizer build cannot run under a small ulimit -v"; }
    for (const auto& [kind, name] : {std::pair{compression::gzip, "huge.img.gz"}, {compression::bzip2, "huge.img.bz2"}}) {
        SCOPED_TRACE(name);
        const bytes packed = packed_zeros(kind, 200);
        write_bytes(m.path(name), packed);
        const std::string refusal = "The disc image " + m.path(name).string() +
                                    " unpacks to more than any disc holds (over 64 MB) and cannot be used.\n";
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--drive", std::string("A=") + name, "YUFCAT", "A:"},
              {"--drive", std::string("A=") + name, "D2Y", "kov", "A:", "/Q"}}) {
            const run_result r = run_limited(m, 200000, args, "", tmpdir);
            expect_ended_well(r, joined(args));
            EXPECT_EQ(r.code, 1) << described(r);
            EXPECT_TRUE(r.err.starts_with(refusal)) << r.err;
            EXPECT_EQ(read_bytes(m.path(name)), packed);
            EXPECT_TRUE(fs::is_empty(tmpdir)) << "an unpacked copy was left behind";
        }
    }
}

// A file or a pipe that holds more than any disc image is refused by name
// before it is read whole: a sparse file of 4 GiB, 100 MB through a pipe.
TEST_F(FaultMemory, AnImageFileOrPipeLargerThanAnyDiscIsRefusedByNameUnderUlimit) {
    if (sanitizer_build) { GTEST_SKIP() << "a sanitizer build cannot run under a small ulimit -v"; }
    write_bytes(m.path("sparse.img"), {});
    fs::resize_file(m.path("sparse.img"), std::uintmax_t{4} << 30);
    const run_result file = run_limited(m, 200000, {"--drive", "A=sparse.img", "YUFCAT", "A:"}, "", tmpdir);
    expect_ended_well(file, "a sparse file of 4 GiB");
    EXPECT_EQ(file.code, 1);
    EXPECT_TRUE(file.err.starts_with("The disc image " + m.path("sparse.img").string() +
                                     " is larger than any disc image (over 64 MB) and cannot be used.\n"))
        << file.err;
    const run_result pipe = run_program(
        m, {"/bin/sh", "-c", "ulimit -v 200000 && head -c 100000000 /dev/zero | \"$0\" --drive A=/dev/stdin YUFCAT A:",
            KOV_BINARY},
        "", tmpdir);
    expect_ended_well(pipe, "100 MB through a pipe");
    EXPECT_EQ(pipe.code, 1);
    EXPECT_TRUE(pipe.err.starts_with(
        "The disc image /dev/stdin cannot be read (it gives more than any disc image holds, over 64 MB).\n"))
        << pipe.err;
}

// Limits from the least the program starts under to the least its command
// needs: each run ends well; some end with the out-of-memory message.
TEST_F(FaultMemory, EveryCommandEndsWellUnderUlimit) {
    if (sanitizer_build) { GTEST_SKIP() << "a sanitizer build cannot run under a small ulimit -v"; }
    // The least limit, to 256 KB, under which a command runs as it does
    // without one.
    const auto least = [&](const command_case& c, long from, long to) {
        while (to - from > 256) {
            const long middle = (from + to) / 2 / 256 * 256;
            put_back();
            const run_result r = run_limited(m, middle, c.args, c.input, tmpdir);
            (r.code == 0 ? to : from) = middle;
        }
        return to;
    };
    const long start = least({{"--version"}, ""}, 0, 1 << 20);
    int runs = 0;
    int out_of_memory = 0;
    for (const command_case& c : every_command()) {
        SCOPED_TRACE(joined(c.args));
        put_back();
        const run_result clean = run_program(m, [&] {
            std::vector<std::string> argv = {KOV_BINARY};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            return argv;
        }(), c.input, tmpdir);
        ASSERT_EQ(clean.code, 0) << described(clean);
        const long needed = least(c, start, 1 << 20);
        for (long limit = start; limit < needed; limit += std::max(256L, (needed - start) / 8)) {
            put_back();
            const run_result r = run_limited(m, limit, c.args, c.input, tmpdir);
            ++runs;
            expect_ended_well(r, joined(c.args) + " under ulimit -v " + std::to_string(limit));
            if (r.code == 0) { EXPECT_EQ(r.out, clean.out) << "under ulimit -v " << limit; }
            if (r.err.find(std::string(out_of_memory_text)) != std::string::npos) { ++out_of_memory; }
        }
    }
    std::printf("ulimit -v sweep: starts under %ld KB; %d runs below what the commands need, %d ended with the "
                "out-of-memory message\n", start, runs, out_of_memory);
    EXPECT_GT(out_of_memory, 0) << "no limit ran a command out of memory";
}

// One traced call of memory from the system: mmap or brk.
struct memory_call {
    bool is_mmap;
    int mmaps_before;  // of the run's mmap calls before this one
    int brks_before;
};

// The run's calls of memory after its start (the first rt_sigaction, which
// the program makes before anything else and the loader never makes).
std::vector<memory_call> memory_calls(const fs::path& trace) {
    std::vector<memory_call> calls;
    std::ifstream in(trace);
    int mmaps = 0;
    int brks = 0;
    bool started = false;
    for (std::string line; std::getline(in, line);) {
        const bool is_mmap = line.find("mmap(") != std::string::npos;
        const bool is_brk = line.find("brk(") != std::string::npos;
        if (line.find("rt_sigaction(") != std::string::npos) { started = true; }
        if (!is_mmap && !is_brk) { continue; }
        if (started) { calls.push_back({is_mmap, mmaps, brks}); }
        (is_mmap ? mmaps : brks) += 1;
    }
    return calls;
}

TEST_F(FaultMemory, EveryCommandEndsWellWhenMemoryRunsOutAtAnyCall) {
    if (sanitizer_build) { GTEST_SKIP() << "a sanitizer build allocates through its own mappings"; }
    const std::string strace = on_path("strace");
    if (strace.empty()) { GTEST_SKIP() << "strace is not installed"; }
    {
        const run_result probe = run_program(m, {strace, "-f", "-qq", "-o", "/dev/null", "-e", "inject=write:error=EIO:when=1",
                                                 "/bin/echo", "probe"}, "", tmpdir);
        if (probe.code == 0 || probe.code == 127 || !probe.out.empty()) {
            GTEST_SKIP() << "strace cannot inject errors here (no ptrace?)";
        }
    }
    const fs::path trace = m.root().string() + ".trace";
    int runs = 0;
    int out_of_memory = 0;
    for (const command_case& c : every_command()) {
        SCOPED_TRACE(joined(c.args));
        std::vector<std::string> traced = {strace, "-f", "-qq", "-o", trace.string(), "-e", "trace=mmap,brk,rt_sigaction",
                                           KOV_BINARY};
        traced.insert(traced.end(), c.args.begin(), c.args.end());
        put_back();
        const run_result clean = run_program(m, traced, c.input, tmpdir, true);
        ASSERT_EQ(clean.code, 0) << described(clean);
        const std::vector<memory_call> calls = memory_calls(trace);
        ASSERT_FALSE(calls.empty()) << "no call of memory after the start was traced";
        // From each call on, every later one fails.
        for (const memory_call& call : calls) {
            std::vector<std::string> argv = {
                strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=mmap,brk", "-e",
                "inject=mmap:error=ENOMEM:when=" + std::to_string(call.mmaps_before + 1) + "+", "-e",
                "inject=brk:retval=0:when=" + std::to_string(call.brks_before + 1) + "+", KOV_BINARY};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            put_back();
            const run_result r = run_program(m, argv, c.input, tmpdir, true);
            ++runs;
            expect_ended_well(r, joined(c.args) + " with memory gone from call " +
                                     std::to_string(call.mmaps_before + call.brks_before + 1));
            if (r.code == 0) { EXPECT_EQ(r.out, clean.out); }
            if (r.err.find(std::string(out_of_memory_text)) != std::string::npos) { ++out_of_memory; }
        }
    }
    std::error_code ec;
    fs::remove(trace, ec);
    std::printf("memory sweep: %d runs, %d ended with the out-of-memory message\n", runs, out_of_memory);
    EXPECT_GT(out_of_memory, 0);
}

}  // namespace
}  // namespace kov::faults
