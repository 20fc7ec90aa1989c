// Helpers of the fault tests: a fixture built with the program's own commands,
// the real program run in a child process (file size limit, read-only mount,
// a kill at a chosen system call), snapshots of directories and a reader of
// the entries of a directory file.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "frame/command_line.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/machine.h"
#include "subsystem/dos_names.h"
#include "support/test_machine.h"
#include "support/yuf_image.h"
#include "volume/yuf_volume.h"

namespace kov::faults {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;

// ---- fixture -----------------------------------------------------------------

// Bytes of test file `file`: every 256-byte sector starts with a tag naming the
// file and the sector, so that each sector of a disc image can be found again.
inline std::vector<std::uint8_t> tagged_bytes(int file, int sectors) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(sectors) * 256);
    for (int s = 0; s < sectors; ++s) {
        char tag[32]{};
        std::snprintf(tag, sizeof tag, "<file %d sector %03d>", file, s);
        for (int i = 0; i < 256; ++i) {
            const auto at = static_cast<std::size_t>(s * 256 + i);
            bytes[at] = tag[i % 24] != 0 ? static_cast<std::uint8_t>(tag[i % 24])
                                         : static_cast<std::uint8_t>(i + file);
        }
    }
    return bytes;
}

inline constexpr int fixture_files = 3;
// 12 KB, 48 KB, 12 KB: a file size limit between them stops the second file.
inline constexpr int fixture_sectors[fixture_files] = {48, 192, 48};
inline const char* const fixture_names[fixture_files] = {"alpha.bin", "beta.bin", "gamma.bin"};

// In the test machine's root: alpha.bin, beta.bin, gamma.bin; KOV directory
// Drive A: holds the image `image` (its kind by its name), made afresh by
// INIT as a 3.5-inch double-sided YUF disc holding the KOV directory
// `directory`'s files (DOS2YUF). In-process.
inline void make_disc_of(testing::test_machine& m, const std::string& image, const std::string& directory) {
    output_capture capture;
    m.map('A', image);
    {
        key_script keys{key_enter};
        ASSERT_EQ(run_command_line({"kov", "INIT", "A", "/3", "/Q"}), 0) << capture.err();
    }
    ASSERT_EQ(machine_end_operation(), 0);
    ASSERT_EQ(run_command_line({"kov", "D2Y", directory, "A:", "/Q"}), 0) << capture.err();
    ASSERT_EQ(machine_end_operation(), 0);
    ASSERT_EQ(capture.err(), "");
}

// kov with the three checked in (BIN); disc.imd, a 3.5-inch double-sided YUF
// disc holding them. Built in-process with INIT, CHECKIN and DOS2YUF.
inline void build_fixture(testing::test_machine& m) {
    fs::create_directories(m.path("kov"));
    for (int f = 0; f < fixture_files; ++f) { write_bytes(m.path(fixture_names[f]), tagged_bytes(f, fixture_sectors[f])); }
    output_capture capture;
    for (const char* name : fixture_names) {
        ASSERT_EQ(run_command_line({"kov", "CI", name, "kov", "/B", "/Q"}), 0) << capture.err();
    }
    ASSERT_EQ(capture.err(), "");
    ASSERT_NO_FATAL_FAILURE(make_disc_of(m, "disc.imd", "kov"));
}

// A second KOV directory beside the fixture's: `one`, holding gamma.bin.
inline void build_second_directory(testing::test_machine& m) {
    fs::create_directories(m.path("one"));
    output_capture capture;
    ASSERT_EQ(run_command_line({"kov", "CI", "gamma.bin", "one", "/B", "/Q"}), 0) << capture.err();
}

// ---- unreadable sectors ---------------------------------------------------------

// IMD sector record types.
inline constexpr std::uint8_t record_unavailable = 0;
inline constexpr std::uint8_t record_data_error = 5;
inline constexpr std::uint8_t record_deleted_data_error = 7;

// Rewrites the record of the sector whose data starts with `tag`: an odd type
// keeps the data after it, type 0 drops it. False when no sector starts so.
inline bool mark_sector(std::vector<std::uint8_t>& image, std::string_view tag, std::uint8_t type) {
    const auto end_of_comment = std::find(image.begin(), image.end(), std::uint8_t{0x1A});
    if (end_of_comment == image.end()) { return false; }
    std::size_t at = static_cast<std::size_t>(end_of_comment - image.begin()) + 1;
    while (at + 5 <= image.size()) {
        const std::uint8_t head = image[at + 2];
        const std::size_t count = image[at + 3];
        const std::size_t size = std::size_t{128} << image[at + 4];
        at += 5 + count;
        if ((head & 0x80) != 0) { at += count; }  // cylinder map
        if ((head & 0x40) != 0) { at += count; }  // head map
        for (std::size_t s = 0; s < count && at < image.size(); ++s) {
            const std::uint8_t record = image[at];
            const bool full = record % 2 == 1;
            const std::size_t data_size = record == 0 ? 0 : full ? size : 1;
            if (full && at + 1 + tag.size() <= image.size() &&
                std::memcmp(&image[at + 1], tag.data(), tag.size()) == 0) {
                image[at] = type;
                if (type == record_unavailable) {
                    image.erase(image.begin() + static_cast<std::ptrdiff_t>(at + 1),
                                image.begin() + static_cast<std::ptrdiff_t>(at + 1 + size));
                }
                return true;
            }
            at += 1 + data_size;
        }
    }
    return false;
}

// ---- snapshots -----------------------------------------------------------------

struct file_state {
    std::vector<std::uint8_t> bytes;
    fs::perms permissions;
    bool operator==(const file_state&) const = default;
};
using tree = std::map<std::string, file_state>;
inline void PrintTo(const file_state& state, std::ostream* os) {
    *os << state.bytes.size() << " bytes, mode " << std::oct << static_cast<unsigned>(state.permissions) << std::dec;
}

// Every regular file below `dir` (names relative to it), with bytes and mode.
inline tree snapshot(const fs::path& dir) {
    tree files;
    if (!fs::exists(dir)) { return files; }
    for (const auto& item : fs::recursive_directory_iterator(dir)) {
        if (!item.is_regular_file()) { continue; }
        files[fs::relative(item.path(), dir).string()] = {read_bytes(item.path()), item.status().permissions()};
    }
    return files;
}

inline std::string names_of(const tree& files) {
    std::string text;
    for (const auto& [name, state] : files) { text += name + " "; }
    return text;
}

// Copies a directory tree afresh (old content removed first).
inline void restore(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::remove_all(to, ec);
    fs::copy(from, to, fs::copy_options::recursive);
}

// A copy of a directory beside the test root, removed with the test.
class saved_copy {
public:
    saved_copy(const testing::test_machine& m, const fs::path& dir) : path_(m.root().string() + ".saved") {
        restore(dir, path_);
    }
    ~saved_copy() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    saved_copy(const saved_copy&) = delete;
    saved_copy& operator=(const saved_copy&) = delete;
    void put_back(const fs::path& dir) const { restore(path_, dir); }

private:
    fs::path path_;
};

// ---- the directory file --------------------------------------------------------

struct listed_file {
    std::string name;      // the 10 name bytes
    std::uint16_t type;
    std::uint32_t length;  // sectors
};

// The live entries of a KOVYUF.DIR, in slot order; nullopt when the file is
// missing or too short for the directory its label claims.
inline std::optional<std::vector<listed_file>> live_entries(const fs::path& directory_file) {
    if (!fs::exists(directory_file)) { return std::nullopt; }
    const auto bytes = read_bytes(directory_file);
    const testing::image_reader image(bytes);
    if (!image.holds_directory()) { return std::nullopt; }
    std::vector<listed_file> files;
    for (const testing::entry_bytes& e : image.entries()) {
        if (testing::entry_type(e) == testing::image_type_purged) { continue; }
        files.push_back({testing::entry_name(e), testing::entry_type(e), testing::entry_length(e)});
    }
    return files;
}

// Sets the type of slot `slot` of a directory file to purged.
inline void purge_slot(const fs::path& directory_file, std::uint32_t slot) {
    auto bytes = read_bytes(directory_file);
    testing::image_view(bytes).set_type(slot, testing::image_type_purged);
    fs::permissions(directory_file, fs::perms::owner_write, fs::perm_options::add);
    write_bytes(directory_file, bytes);
    fs::permissions(directory_file, fs::perms::all, fs::perm_options::remove);
    fs::permissions(directory_file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::add);
}

// Every entry of `dir`'s directory file has its DOS file of exactly its
// length, equal to `expected` under that name; no other data file is there.
inline void expect_consistent(const fs::path& dir, const tree& expected) {
    const auto entries = live_entries(dir / "KOVYUF.DIR");
    ASSERT_TRUE(entries.has_value()) << dir << ": no usable KOVYUF.DIR";
    tree data = snapshot(dir);
    data.erase("KOVYUF.DIR");
    data.erase("KOVYUF.OLD");  // the backup of a pack
    std::string listed;
    for (const listed_file& entry : *entries) {
        const std::string name = dos_base_name(entry.name);
        listed += name + " ";
        ASSERT_TRUE(data.contains(name)) << name << " listed but missing in " << dir;
        EXPECT_EQ(data[name].bytes.size(), entry.length * 256) << name;
        ASSERT_TRUE(expected.contains(name)) << name;
        EXPECT_EQ(data[name].bytes, expected.at(name).bytes) << name;
        data.erase(name);
    }
    EXPECT_TRUE(data.empty()) << "data files without an entry: " << names_of(data) << "(listed: " << listed << ")";
}

// ---- running the real program --------------------------------------------------

struct run_result {
    int code = -1;        // exit code, -1 when ended by a signal
    int signal = 0;       // the signal that ended it
    bool hung = false;    // killed after the time bound
    std::string out;
    std::string err;
};

struct run_options {
    std::optional<rlim_t> file_size_limit;  // RLIMIT_FSIZE of the child
    std::optional<rlim_t> open_files_limit; // RLIMIT_NOFILE of the child
    fs::path read_only_mount;               // bind-mounted read-only for the child
    std::string input;                      // standard input
    bool input_through_pipe = false;        // fed through a pipe, not a file
    fs::path output_to;                     // standard output instead of a file (/dev/full)
    bool output_pipe_closed = false;        // standard output a pipe nobody reads
    bool sigpipe_ignored = false;           // as a parent that ignores SIGPIPE leaves it
};

inline run_options file_size_limit(rlim_t bytes) {
    run_options options;
    options.file_size_limit = bytes;
    return options;
}
inline run_options read_only_mount(const fs::path& dir) {
    run_options options;
    options.read_only_mount = dir;
    return options;
}

inline constexpr int exit_no_namespace = 77;  // the child could not mount

// Makes `dir` read-only for this process only: a private mount namespace with
// a read-only bind mount of it. Unprivileged, a user namespace is tried first.
inline bool mount_read_only(const fs::path& dir) {
    if (::unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) { return false; }
        const auto put = [](const char* file, const std::string& text) {
            const int fd = ::open(file, O_WRONLY);
            if (fd < 0) { return; }
            const ssize_t n = ::write(fd, text.data(), text.size());
            (void)n;
            ::close(fd);
        };
        put("/proc/self/setgroups", "deny");
        put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
        put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) { return false; }
    const std::string path = dir.string();
    if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) { return false; }
    return ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

// In the child: streams to files of `io`, no terminal, the limits; then exec.
[[noreturn]] inline void exec_kov(const fs::path& root, const fs::path& io, const std::vector<std::string>& args,
                                  const run_options& options) {
    if (!options.read_only_mount.empty() && !mount_read_only(options.read_only_mount)) { ::_exit(exit_no_namespace); }
    if (::chdir(root.c_str()) != 0) { ::_exit(126); }
    int in = ::open((io / "stdin").c_str(), O_RDONLY);
    int out = ::open(options.output_to.empty() ? (io / "stdout").c_str() : options.output_to.c_str(),
                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open((io / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) { ::_exit(126); }
    if (options.input_through_pipe) {
        // A writer of its own feeds the pipe, so that input larger than the
        // pipe's buffer goes through too.
        int ends[2];
        if (::pipe(ends) != 0) { ::_exit(126); }
        if (::fork() == 0) {
            ::close(ends[0]);
            char chunk[65536];
            for (ssize_t n = 0; (n = ::read(in, chunk, sizeof chunk)) > 0;) {
                if (::write(ends[1], chunk, static_cast<std::size_t>(n)) != n) { break; }
            }
            ::_exit(0);
        }
        ::close(ends[1]);
        ::close(in);
        in = ends[0];
    }
    if (options.output_pipe_closed) {
        int ends[2];
        if (::pipe(ends) != 0) { ::_exit(126); }
        ::close(ends[0]);
        ::close(out);
        out = ends[1];
    }
    if (options.sigpipe_ignored) { ::signal(SIGPIPE, SIG_IGN); }
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::unsetenv("TERM");
    // A write past the limit then fails with EFBIG instead of ending the process.
    ::signal(SIGXFSZ, SIG_IGN);
    if (options.file_size_limit) {
        const rlimit limit{*options.file_size_limit, *options.file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) { ::_exit(126); }
    }
    if (options.open_files_limit) {
        // As a shell's ulimit -n leaves it: the three streams and nothing else.
        for (int fd = 3; fd < 1024; ++fd) { ::close(fd); }
        const rlimit limit{*options.open_files_limit, *options.open_files_limit};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) { ::_exit(126); }
    }
    std::vector<char*> argv;
    std::vector<std::string> copies = args;
    copies.insert(copies.begin(), KOV_BINARY);
    for (std::string& a : copies) { argv.push_back(a.data()); }
    argv.push_back(nullptr);
    ::execv(KOV_BINARY, argv.data());
    ::_exit(127);
}

// The environment of a run under strace (ptrace): the caller's, without
// TERM, with a sanitizer build's leak check off, as it cannot run there.
inline std::vector<std::string> traced_environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view var(*e);
        if (!var.starts_with("ASAN_OPTIONS=") && !var.starts_with("TERM=")) { env.emplace_back(var); }
    }
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0");
    return env;
}

// The same with the clock fixed (SOURCE_DATE_EPOCH), for runs whose files
// carry the date.
inline std::vector<std::string> traced_environment_fixed_clock() {
    std::vector<std::string> env;
    for (std::string& e : traced_environment()) {
        if (!e.starts_with("SOURCE_DATE_EPOCH=")) { env.push_back(std::move(e)); }
    }
    env.emplace_back("SOURCE_DATE_EPOCH=1700000000");
    return env;
}

inline std::string text_of(const fs::path& p) {
    const auto bytes = read_bytes(p);
    return {bytes.begin(), bytes.end()};
}

// The streams live outside the test root so that they are not part of it.
inline fs::path io_directory(const testing::test_machine& m) {
    fs::path io = m.root();
    io += ".io";
    fs::create_directories(io);
    return io;
}

inline void collect(run_result& r, int status, const fs::path& io) {
    if (WIFEXITED(status)) { r.code = WEXITSTATUS(status); }
    if (WIFSIGNALED(status)) { r.signal = WTERMSIG(status); }
    r.out = text_of(io / "stdout");
    r.err = text_of(io / "stderr");
    std::error_code ec;
    fs::remove_all(io, ec);
}

// `text` with every '@' in it replaced by the test machine's root, for
// command lines and messages that name absolute paths.
inline std::string rooted(const testing::test_machine& m, std::string text) {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
        text.replace(at, 1, m.root().string());
    }
    return text;
}

inline std::vector<std::string> rooted(const testing::test_machine& m, const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (const std::string& a : args) { out.push_back(rooted(m, a)); }
    return out;
}

// Waits for `pid` to end, at most `limit`; true when it had to be killed then.
inline bool wait_at_most(pid_t pid, int& status, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
inline bool wait_at_most_a_minute(pid_t pid, int& status) { return wait_at_most(pid, status, std::chrono::seconds(60)); }

// Runs `argv` (argv[0] a full path) with the environment `env` in `dir`:
// standard input from io/stdin, output and errors into io/stdout and
// io/stderr. With `leave_dir` the child removes `dir` once it is in it (a run
// whose working directory is gone). Everything the child needs is made
// before the fork, since other threads may hold locks the child would wait
// on. Waits at most a minute; the streams are read and `io` removed.
inline run_result run_redirected(const fs::path& dir, std::vector<std::string> argv, std::vector<std::string> env,
                                 const fs::path& io, bool leave_dir = false) {
    std::vector<char*> arg_pointers;
    for (std::string& a : argv) { arg_pointers.push_back(a.data()); }
    arg_pointers.push_back(nullptr);
    std::vector<char*> env_pointers;
    for (std::string& e : env) { env_pointers.push_back(e.data()); }
    env_pointers.push_back(nullptr);
    const std::string where = dir.string();
    const std::string in_path = (io / "stdin").string();
    const std::string out_path = (io / "stdout").string();
    const std::string err_path = (io / "stderr").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(where.c_str()) != 0 || (leave_dir && ::rmdir(where.c_str()) != 0)) { ::_exit(126); }
        const int in = ::open(in_path.c_str(), O_RDONLY);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) { ::_exit(126); }
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
        ::_exit(127);
    }
    run_result r;
    int status = 0;
    r.hung = wait_at_most_a_minute(pid, status);
    collect(r, status, io);
    return r;
}

// Runs the real program with `args` in the test's root; waits at most 60 s.
inline run_result run_kov(const testing::test_machine& m, const std::vector<std::string>& args,
                          const run_options& options = {}) {
    const fs::path io = io_directory(m);
    testing::write_text_file(io / "stdin", options.input);
    const pid_t pid = ::fork();
    if (pid == 0) { exec_kov(m.root(), io, args, options); }
    run_result r;
    int status = 0;
    r.hung = wait_at_most_a_minute(pid, status);
    collect(r, status, io);
    return r;
}

// The sectors of a disc image as a flat image, made by the program (Y2Y into
// look.img of the test machine's root): discs of any kind compare by these.
inline std::vector<std::uint8_t> flat_of(const testing::test_machine& m, const std::string& image) {
    fs::remove(m.path("look.img"));
    const run_result r = run_kov(m, {"Y2Y", image, "look.img", "/Q"});
    EXPECT_EQ(r.code, 0) << image << ": " << r.err;
    return read_bytes(m.path("look.img"));
}

// ---- killing at a chosen system call ---------------------------------------------

// System calls that change files: a kill before each of them is a moment at
// which the program may be stopped with its work half done.
inline bool changes_files(long nr) {
    static const long calls[] = {
        SYS_write, SYS_pwrite64, SYS_writev, SYS_pwritev, SYS_renameat, SYS_linkat, SYS_unlinkat,
        SYS_ftruncate, SYS_truncate, SYS_fsync, SYS_fdatasync, SYS_fchmod, SYS_fchmodat,
#ifdef SYS_renameat2
        SYS_renameat2,
#endif
#ifdef SYS_rename  // the old calls exist on some architectures only
        SYS_rename, SYS_link, SYS_unlink, SYS_chmod,
#endif
    };
    return std::find(std::begin(calls), std::end(calls), nr) != std::end(calls);
}

struct traced_run {
    bool traced = false;      // ptrace was available
    int changing_calls = 0;   // calls that change files, counted up to the end or the kill
    bool killed = false;      // the kill happened before the program ended
    run_result result;
};

// What the tracer does at a file-changing call of the program.
enum class at_call { go_on, end_run };

// Runs the real program under ptrace with `input` as its standard input and
// calls `on_call(n, pid)` on entry to its n-th system call that changes files
// (1-based); signals sent to the program meanwhile reach it as usual. When
// `on_call` answers end_run the program is killed (SIGKILL) there and
// `killed` is set. Waits at most 60 s.
template <class OnCall>
traced_run trace_kov(const testing::test_machine& m, const std::vector<std::string>& args, const std::string& input,
                     OnCall&& on_call) {
    const fs::path io = io_directory(m);
    testing::write_text_file(io / "stdin", input);
    traced_run t;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) { ::_exit(exit_no_namespace); }
        // The leak check of a sanitizer build cannot run under ptrace.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
        ::raise(SIGSTOP);
        exec_kov(m.root(), io, args, {});
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFSTOPPED(status)) {
        collect(t.result, status, io);
        return t;
    }
    t.traced = true;
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
             reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC));
    bool after_exec = false;
    int deliver = 0;
    // A child stuck inside a system call never stops again: a watchdog ends
    // it after 60 s, and the wait below returns.
    std::atomic<bool> done{false};
    std::atomic<bool> hung{false};
    std::jthread watchdog([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!done) {
            hung = true;
            ::kill(pid, SIGKILL);
        }
    });
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
        deliver = 0;
        if (::waitpid(pid, &status, 0) < 0 || WIFEXITED(status) || WIFSIGNALED(status)) { break; }
        if (!WIFSTOPPED(status)) { continue; }
        const int sig = WSTOPSIG(status);
        if ((status >> 16) == PTRACE_EVENT_EXEC) {
            after_exec = true;
            continue;
        }
        if (sig != (SIGTRAP | 0x80)) {
            deliver = sig;  // a signal sent to the program reaches it here
            continue;
        }
        __ptrace_syscall_info info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0) { continue; }
        if (!after_exec || info.op != PTRACE_SYSCALL_INFO_ENTRY || !changes_files(static_cast<long>(info.entry.nr))) {
            continue;
        }
        ++t.changing_calls;
        if (on_call(t.changing_calls, pid) == at_call::end_run) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            t.killed = true;
            break;
        }
    }
    done = true;
    watchdog.join();
    t.result.hung = hung;
    collect(t.result, status, io);
    return t;
}

// Runs the real program under ptrace and kills it (SIGKILL) on entry to its
// `kill_at`-th system call that changes files (1-based; 0 = never). Waits at
// most 60 s. `at_stop`, when given, runs while the program is held at that
// call, before the kill (a power cut is made there); `input` is its
// standard input.
inline traced_run run_kov_until(const testing::test_machine& m, const std::vector<std::string>& args,
                                int kill_at, const std::function<void()>& at_stop = {},
                                const std::string& input = "") {
    return trace_kov(m, args, input, [&](int call, pid_t) {
        if (call != kill_at) { return at_call::go_on; }
        if (at_stop) { at_stop(); }
        return at_call::end_run;
    });
}

// The kill points worth trying out of `count`: all of them when few, else an
// even spread that includes the first and the last.
inline std::vector<int> kill_points(int count, int most = 48) {
    std::vector<int> points;
    if (count <= most) {
        for (int k = 1; k <= count; ++k) { points.push_back(k); }
        return points;
    }
    for (int i = 0; i < most; ++i) { points.push_back(1 + static_cast<int>((static_cast<long>(count - 1) * i) / (most - 1))); }
    return points;
}

}  // namespace kov::faults
