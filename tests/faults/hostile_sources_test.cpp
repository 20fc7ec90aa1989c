// Sources that a copy cannot trust, met by the real program: a data file
// that is a symbolic link, an entry whose length its data file never had,
// a run bigger than the room left, and a D2Y source that cannot be read
// (a directory file cut short, too few file descriptors, a failing call).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "faults/fault_support.h"

extern char** environ;

namespace kov::faults {
namespace {

struct command_case {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string message;  // the whole standard error stream
};

// The fixture (kov: ALPHABIN, BETABIN, GAMMABIN; disc.imd) with target.img, a
// flat YUF disc holding the same files, and an empty directory dst.
class FaultHostileSources : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(build_fixture(m));
        ASSERT_NO_FATAL_FAILURE(make_disc_of(m, "target.img", "kov"));
        fs::create_directories(m.path("dst"));
    }
    void expect_cases(const std::vector<command_case>& cases) {
        for (const command_case& c : cases) {
            SCOPED_TRACE(c.name);
            const run_result r = run_kov(m, c.args);
            EXPECT_FALSE(r.hung);
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.code, c.code) << r.err;
            EXPECT_EQ(r.err, c.message);
        }
    }
    // Sets the length of the entry in `slot` of kov/KOVYUF.DIR.
    void set_entry_length(std::uint32_t slot, std::uint32_t sectors) {
        const fs::path file = m.path("kov/KOVYUF.DIR");
        auto bytes = read_bytes(file);
        testing::store_be32(testing::image_view(bytes).slot_bytes(slot) + 16, sectors);
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
        write_bytes(file, bytes);
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::remove);
    }
    // Bytes of every regular file under the root but `except`.
    std::vector<std::uint8_t> everything_but(const fs::path& except) const {
        std::vector<std::uint8_t> all;
        for (const auto& item : fs::recursive_directory_iterator(m.root())) {
            if (item.is_symlink() || !item.is_regular_file() || item.path() == except) { continue; }
            const auto bytes = read_bytes(item.path());
            all.insert(all.end(), bytes.begin(), bytes.end());
        }
        return all;
    }
    testing::test_machine m;
};

bool holds(const std::vector<std::uint8_t>& bytes, std::string_view text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// A data file that is a link is no file of the subsystem, wherever it leads:
// out of the directory (the bytes of a file the user never checked in), to
// another entry's file in it (two entries would share one file, and a
// check-out that renames or deletes one would take the other's data), or
// nowhere. Its bytes reach no destination; the link and its target stay.
TEST_F(FaultHostileSources, DataFileThatIsALinkIsRefused) {
    constexpr std::string_view secret = "<secret outside the directory>";
    std::string outside;
    while (outside.size() < 192 * 256) { outside += secret; }
    outside.resize(192 * 256);  // BETABIN's length: only the link is wrong
    testing::write_text_file(m.path("secret.bin"), outside);
    const std::vector<std::uint8_t> target_before = read_bytes(m.path("target.img"));

    struct link_case {
        const char* name;
        fs::path target;
    };
    const link_case links[] = {
        {"out of the directory", m.path("secret.bin")},
        {"up and out", "../secret.bin"},
        {"to another entry's file", "ALPHABIN"},
        {"dangling", "NOWHERE"},
    };
    const std::string skipped = "File kov\\BETABIN is a symbolic link, not a file of the subsystem, copying the next file.\n";
    const std::string refused = "File kov\\BETABIN is a symbolic link, not a file of the subsystem.\n";
    for (const link_case& link : links) {
        SCOPED_TRACE(link.name);
        fs::remove(m.path("kov/BETABIN"));
        fs::create_symlink(link.target, m.path("kov/BETABIN"));
        expect_cases({
            {"check-out", {"CO", "kov", "BETABIN", "out.bin"}, 1, refused},
            {"copy to a directory", {"D2D", "kov", "dst"}, 1, skipped + "Files not copied: 1 of 3.\n"},
            {"copy to a disc", {"D2Y", "kov", "target.img"}, 1, skipped + "Files not copied: 1 of 3.\n"},
            {"verify", {"VERIFY", "kov"}, 1, refused},
        });
        EXPECT_FALSE(fs::exists(m.path("kov/out.bin")));
        EXPECT_TRUE(fs::is_symlink(m.path("kov/BETABIN")));
        EXPECT_EQ(text_of(m.path("secret.bin")), outside);
        EXPECT_FALSE(holds(everything_but(m.path("secret.bin")), secret));
        // The copies took the other two files.
        const auto copied = live_entries(m.path("dst/KOVYUF.DIR"));
        ASSERT_TRUE(copied.has_value());
        EXPECT_EQ(copied->size(), 2u);
        EXPECT_NE(read_bytes(m.path("target.img")), target_before);
        std::error_code ec;
        fs::remove_all(m.path("dst"), ec);
        fs::create_directories(m.path("dst"));
    }
}

// An entry that claims 2^24 sectors (4 GiB) over a data file of 1 KB: the
// copies that pad a data file to its entry's length report it and leave it
// out; check-out writes the data file's own bytes, never more.
TEST_F(FaultHostileSources, EntryLongerThanItsDataFileIsReported) {
    fs::resize_file(m.path("kov/GAMMABIN"), 1024);
    set_entry_length(2, std::uint32_t{1} << 24);
    const std::string short_one =
        "File kov\\GAMMABIN holds only 1024 bytes of the 4294967296 its entry claims, copying the next file.\n";
    expect_cases({
        {"copy to a directory", {"D2D", "kov", "dst"}, 1, short_one + "Files not copied: 1 of 3.\n"},
        // Far more than a disc holds: the disc's own limit says so first.
        {"copy to a disc", {"D2Y", "kov", "target.img"}, 1,
         "There is not enough space on the YUF disc for this file.\n\"GAMMABIN\" needs 16777216 sectors; the disc "
         "in drive A has 2198 left.\nFiles not copied: 1 of 3.\n"},
        {"check-out", {"CO", "kov", "GAMMABIN", "out.bin", "/S"}, 0, ""},
    });
    std::uintmax_t written = 0;
    for (const auto& item : fs::recursive_directory_iterator(m.path("dst"))) { written += item.file_size(); }
    EXPECT_LT(written, std::uintmax_t{1} << 20);
    EXPECT_FALSE(fs::exists(m.path("dst/GAMMABIN")));
    EXPECT_EQ(fs::file_size(m.path("kov/out.bin")), 1024u);  // a bare name is the directory's

    // One that a disc could hold: D2Y reports it as D2D does.
    set_entry_length(2, 100);
    std::error_code ec;
    fs::remove_all(m.path("dst"), ec);
    fs::create_directories(m.path("dst"));
    const std::string shorter =
        "File kov\\GAMMABIN holds only 1024 bytes of the 25600 its entry claims, copying the next file.\n"
        "Files not copied: 1 of 3.\n";
    expect_cases({
        {"copy to a directory", {"D2D", "kov", "dst"}, 1, shorter},
        {"copy to a disc", {"D2Y", "kov", "target.img"}, 1, shorter},
    });
    const auto on_disc = testing::image_reader(read_bytes(m.path("target.img"))).entries();
    EXPECT_EQ(on_disc.size(), 2u);
}

// The room for the whole run is checked before D2D writes anything: a run
// that would fill the drive part-way leaves the destination untouched.
TEST_F(FaultHostileSources, RunBiggerThanTheRoomLeftWritesNothing) {
    // 48 + 192 + 48 sectors: 73728 bytes; the first file alone would fit.
    expect_cases({
        {"copy to a directory", {"--free", "C=50000", "D2D", "kov", "dst"}, 1,
         "There is not enough disc space left.\nDrive C: has 49664 bytes free, 73728 are needed.\n"},
    });
    EXPECT_TRUE(fs::is_empty(m.path("dst")));
    // Entries of data files that will be left out take no room.
    fs::resize_file(m.path("kov/BETABIN"), 1024);
    expect_cases({
        {"copy to a directory", {"--free", "C=50000", "D2D", "kov", "dst"}, 1,
         "File kov\\BETABIN holds only 1024 bytes of the 49152 its entry claims, copying the next file.\n"
         "Files not copied: 1 of 3.\n"},
    });
    EXPECT_EQ(live_entries(m.path("dst/KOVYUF.DIR"))->size(), 2u);
}

// D2Y reads its source's directory file and opens its first file before it
// writes the disc: a source that cannot give them leaves the disc as it was.
TEST_F(FaultHostileSources, D2YFromAnUnreadableSourceKeepsTheDisc) {
    const std::vector<std::uint8_t> disc = read_bytes(m.path("target.img"));
    const fs::path directory_file = m.path("kov/KOVYUF.DIR");
    const std::vector<std::uint8_t> whole = read_bytes(directory_file);
    struct cut_case {
        const char* name;
        std::size_t bytes;
        std::string message;
    };
    const cut_case cuts[] = {
        {"in its label", 20, "Cannot access kov\\KOVYUF.DIR.\n"},
        {"in its first directory sector", 2 * 256 + 100, "An error has occurred while reading the file kov\\KOVYUF.DIR.\n"},
    };
    for (const cut_case& cut : cuts) {
        SCOPED_TRACE(cut.name);
        fs::permissions(directory_file, fs::perms::owner_write, fs::perm_options::add);
        write_bytes(directory_file, std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut.bytes)));
        expect_cases({{"copy to a disc", {"D2Y", "kov", "target.img"}, 1, cut.message}});
        EXPECT_EQ(read_bytes(m.path("target.img")), disc);
    }
    write_bytes(directory_file, whole);

    // With too few file descriptors the run fails at its first file, or
    // before, or it does not fail at all. The clock is fixed: every run
    // makes the same volume.
    ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    struct clock_back {
        ~clock_back() { ::unsetenv("SOURCE_DATE_EPOCH"); }
    } clock_guard;
    const run_result clean = run_kov(m, {"D2Y", "kov", "target.img"});
    ASSERT_EQ(clean.code, 0) << clean.err;
    const std::vector<std::uint8_t> copied = read_bytes(m.path("target.img"));
    int failed = 0;
    int kept = 0;
    for (rlim_t limit = 4; limit <= 16; ++limit) {
        SCOPED_TRACE(limit);
        write_bytes(m.path("target.img"), disc);
        run_options options;
        options.open_files_limit = limit;
        const run_result r = run_kov(m, {"D2Y", "kov", "target.img"}, options);
        EXPECT_FALSE(r.hung);
        EXPECT_EQ(r.signal, 0);
        if (r.code == 0) {
            EXPECT_EQ(read_bytes(m.path("target.img")), copied);
        } else {
            ++failed;
            EXPECT_NE(r.err, "");
            const bool same = read_bytes(m.path("target.img")) == disc;
            EXPECT_TRUE(same) << r.err;
            kept += same ? 1 : 0;
        }
    }
    std::printf("[ figures  ] D2Y under ulimit -n 4 to 16: %d of 13 failed, %d of them with the disc kept\n", failed,
                kept);
    EXPECT_GT(failed, 0);
}

// ---- one injected error at a time ---------------------------------------------------

std::string strace_path() {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        const std::string candidate = std::string(dir) + "/strace";
        if (::access(candidate.c_str(), X_OK) == 0) { return candidate; }
    }
    return {};
}

// The program under strace in `root`: every call in `calls` traced into
// `trace`, or with `inject` the `when`-th call of that name failing with EIO.
run_result run_traced(const fs::path& root, const std::vector<std::string>& args, const std::string& calls,
                      const std::string& inject, int when, const fs::path& trace) {
    std::vector<std::string> argv = {"-f", "-qq", "-o", trace.empty() ? "/dev/null" : trace.string()};
    if (inject.empty()) {
        argv.insert(argv.end(), {"-y", "-e", "trace=" + calls});
    } else {
        argv.insert(argv.end(), {"-e", "trace=" + inject, "-e",
                                 "inject=" + inject + ":error=EIO:when=" + std::to_string(when)});
    }
    argv.emplace_back(KOV_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    const fs::path io = root.string() + ".io";
    fs::create_directories(io);
    testing::write_text_file(io / "stdin", "");
    std::vector<std::string> strings = {strace_path()};
    strings.insert(strings.end(), argv.begin(), argv.end());
    return run_redirected(root, strings, traced_environment_fixed_clock(), io);
}

// With one file to copy, a D2Y that fails has copied no file: whatever call
// fails, the disc image is the one it was, or the clean run's when the run
// says that it saved it but could not flush the save.
TEST_F(FaultHostileSources, D2YWithAnInjectedErrorKeepsTheDiscOrCompletes) {
    if (strace_path().empty()) { GTEST_SKIP() << "strace is not installed"; }
    const std::string calls = "openat,fstat,newfstatat,lseek,read";
    fs::create_directories(m.path("single"));
    {
        output_capture capture;
        ASSERT_EQ(run_command_line({"kov", "CI", "alpha.bin", "single", "/B", "/Q"}), 0) << capture.err();
    }
    const std::vector<std::string> args = {"D2Y", "single", "target.img", "/Q"};
    const std::vector<std::uint8_t> disc = read_bytes(m.path("target.img"));
    const fs::path trace = m.root().string() + ".trace";
    struct remove_trace {
        fs::path path;
        ~remove_trace() {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    } trace_guard{trace};
    const run_result clean = run_traced(m.root(), args, calls, "", 0, trace);
    if (clean.code != 0 && clean.err.find("PTRACE") != std::string::npos) { GTEST_SKIP() << clean.err; }
    ASSERT_EQ(clean.code, 0) << clean.err;
    const std::vector<std::uint8_t> copied = read_bytes(m.path("target.img"));
    ASSERT_NE(copied, disc);

    // Every call is counted for strace's numbering; reads of standard input
    // (the end of the input, not a fault) and what a sanitizer's runtime
    // reads of its own process (its pipe, /proc: its options among them)
    // are not failed.
    std::map<std::string, int> counts;
    std::vector<std::pair<std::string, int>> jobs;
    {
        std::ifstream in(trace);
        for (std::string line; std::getline(in, line);) {
            const std::size_t name_at = line.find_first_not_of("0123456789 ");
            const std::size_t open = line.find('(', name_at);
            if (name_at == std::string::npos || open == std::string::npos) { continue; }
            const std::string name = line.substr(name_at, open - name_at);
            if (calls.find(name) == std::string::npos) { continue; }
            const int when = ++counts[name];
            const std::string first = line.substr(open, line.find_first_of(",)", open) - open);
            if (first.starts_with("(0<") || first.find("<pipe:") != std::string::npos ||
                first.find("</proc/") != std::string::npos) {
                continue;
            }
            jobs.emplace_back(name, when);
        }
    }
    ASSERT_GT(counts["openat"], 0);

    int runs = 0;
    int kept = 0;
    std::vector<std::string> bad;
    for (const auto& [call, when] : jobs) {
        {
            write_bytes(m.path("target.img"), disc);
            const run_result r = run_traced(m.root(), args, calls, call, when, {});
            ++runs;
            const std::vector<std::uint8_t> after = read_bytes(m.path("target.img"));
            const std::string what = call + " #" + std::to_string(when);
            if (r.hung || r.signal != 0) {
                bad.push_back(what + ": hung or ended by a signal");
            } else if (r.code == 0) {
                if (after != copied) { bad.push_back(what + ": exit 0 without the clean run's disc"); }
            } else if (after != disc &&
                       !(after == copied && r.err.find("was saved but could not be flushed") != std::string::npos)) {
                bad.push_back(what + ": exit " + std::to_string(r.code) + ", the disc changed; " + r.err.substr(0, 160));
            } else if (r.err.empty()) {
                bad.push_back(what + ": exit " + std::to_string(r.code) + " without a message");
            } else {
                ++kept;
            }
        }
    }
    std::string figures;
    for (const auto& [call, count] : counts) { figures += " " + call + " " + std::to_string(count); }
    std::printf("[ figures  ] D2Y of one file, one EIO each:%s: %d runs, %d failed with the disc kept, %zu bad\n",
                figures.c_str(), runs, kept, bad.size());
    EXPECT_GT(kept, 0);
    std::string listed;
    for (const std::string& b : bad) { listed += b + "\n"; }
    EXPECT_TRUE(bad.empty()) << listed;
}

}  // namespace
}  // namespace kov::faults
