// The real program, run as a script runs it, on failures whose message alone
// leaves the user guessing: the line after the message names the file, the
// sector or the figures and why, and a copy that left files out ends with
// how many and exit 1. The free space that decides a check-in is the host's,
// not the DOS figure that stops below 2 GiB.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/statvfs.h>

#include "faults/fault_support.h"

namespace kov::faults {
namespace {

using testing::test_machine;

constexpr std::uint64_t four_billion = 4'000'000'000;

// The fixture (kov: ALPHABIN, BETABIN, GAMMABIN; disc.imd holding them) and:
// big, a KOV directory of ALPHABIN, LARGEBIN (1172 sectors) and GAMMABIN;
// small.imd, an empty 3.5-inch single-sided YUF disc (1030 sectors free);
// src/huge.bin and src/huger.bin, sparse files of 4,000,000,000 and
// 5,000,000,000 bytes; same/huge.bin, another such file of 4,000,000,000.
void build_places(test_machine& m) {
    ASSERT_NO_FATAL_FAILURE(build_fixture(m));
    write_bytes(m.path("large.bin"), tagged_bytes(7, 1172));
    fs::create_directories(m.path("big"));
    output_capture capture;
    for (const char* name : {"alpha.bin", "large.bin", "gamma.bin"}) {
        ASSERT_EQ(run_command_line({"kov", "CI", name, "big", "/B", "/Q"}), 0) << capture.err();
    }
    m.map('A', "small.imd");
    {
        key_script keys{key_enter};
        ASSERT_EQ(run_command_line({"kov", "INIT", "A", "/2", "/Q"}), 0) << capture.err();
    }
    ASSERT_EQ(machine_end_operation(), 0);
    for (const char* dir : {"src", "same", "dst"}) { fs::create_directories(m.path(dir)); }
    write_bytes(m.path("src/huge.bin"), {});
    fs::resize_file(m.path("src/huge.bin"), four_billion);
    write_bytes(m.path("src/huger.bin"), {});
    fs::resize_file(m.path("src/huger.bin"), 5'000'000'000);
    write_bytes(m.path("same/huge.bin"), {});
    fs::resize_file(m.path("same/huge.bin"), four_billion);
}

// disc.imd with the sector whose data starts with `tag` made unreadable.
void spoil_disc(test_machine& m, const std::string& tag, std::uint8_t record) {
    auto image = read_bytes(m.path("disc.imd"));
    ASSERT_TRUE(mark_sector(image, tag, record)) << tag;
    write_bytes(m.path("disc.imd"), image);
}

// far: a KOV directory whose one file (ALPHABIN, 48 sectors) starts at
// sector address FFFFFFC0h, so that its end leaves 15 addresses.
void place_far_directory(test_machine& m) {
    fs::create_directories(m.path("far"));
    {
        output_capture capture;
        ASSERT_EQ(run_command_line({"kov", "CI", "alpha.bin", "far", "/B", "/Q"}), 0) << capture.err();
    }
    const fs::path file = m.path("far/KOVYUF.DIR");
    auto bytes = read_bytes(file);
    ASSERT_GE(bytes.size(), 2u * 256 + 16);
    const std::size_t start = 2 * 256 + 12;  // slot 0's start address, big-endian
    for (std::size_t i = 0; i < 4; ++i) { bytes[start + i] = i == 3 ? 0xC0 : 0xFF; }
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    write_bytes(file, bytes);
}

struct hint_row {
    const char* what;
    std::vector<std::string> args;
    int code;
    std::string err;                          // the whole of standard error
    std::string out_has;                      // in standard output ("" = nothing asked)
    std::vector<std::string> made;            // below the test root afterwards
    std::vector<std::string> absent;          // not there afterwards
    std::function<void(test_machine&)> prepare = {};
    std::optional<rlim_t> file_size_limit = {};
    std::uint64_t host_bytes_needed = 0;      // free bytes the host must have for the row
};

std::uint64_t host_free_bytes_of(const fs::path& dir) {
    struct statvfs fs {};
    if (::statvfs(dir.c_str(), &fs) != 0) { return 0; }
    return static_cast<std::uint64_t>(fs.f_bavail) * (fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize);
}

TEST(MessageHints, EachRowSaysWhatAndWhy) {
    const std::string not_read = "Read of source YUF disc failed.\n";
    const std::string no_room = "There is not enough space on the YUF disc for this file.\n";
    const std::vector<hint_row> rows = {
        // Check-in: the host's free space decides, beyond 2 GiB.
        {"CI of 4,000,000,000 bytes, 3,999,999,488 free", {"--free", "C=3999999488", "CI", "src/huge.bin", "dst", "/B"},
         1, "There is not enough disc space left.\nDrive C: has 3999999488 bytes free, 4000000000 are needed.\n", "",
         {}, {"dst/HUGEBIN"}, {}, {}, 5'000'000'000},
        // With room it is copied: a file size limit stops the copy itself
        // after 1 MiB, so that no real space goes.
        {"CI of 4,000,000,000 bytes, exactly that free", {"--free", "C=4000000000", "CI", "src/huge.bin", "dst", "/B"},
         1, "Copy failed.\n", "Creating/renaming a destination DOS KOV file as \"dst\\HUGEBIN\".", {},
         {"dst/HUGEBIN"}, {}, rlim_t{1} << 20, 5'000'000'000},
        {"CI of more than 32 bits of bytes", {"CI", "src/huger.bin", "dst", "/B"}, 1,
         "The source file is too large.\nsrc/huger.bin has 5000000000 bytes; a KOV file holds at most 4294967040, "
         "its size being 32 bits.\n",
         "", {"src/huger.bin"}, {"dst/KOVYUF.DIR"}},
        {"CI past the last sector address", {"CI", "gamma.bin", "far", "/B"}, 1,
         "The source file is too large.\nThe files of far\\KOVYUF.DIR reach sector address 4294967280; up to 48 "
         "sectors more would pass the last one, 4294967295.\n",
         "", {}, {"far/GAMMABIN"}, place_far_directory},
        // Y2D: the file, the sector and the BIOS's reason; the partial copy goes.
        {"Y2D, a CRC error in the second file", {"Y2D", "disc.imd", "dst"}, 1,
         not_read +
             "\"BETABIN\" was not copied: sector 174 (cylinder 5, head 0, sector 15) cannot be read (CRC error); "
             "its partial copy was deleted and the copy stopped there.\nFiles not copied: 2 of 3.\n",
         "Number of files copied is 1.", {"dst/ALPHABIN"}, {"dst/BETABIN", "dst/GAMMABIN"},
         [](test_machine& m) { spoil_disc(m, "<file 1 sector 100>", record_data_error); }},
        {"Y2D, the first file's first sector without data", {"Y2D", "disc.imd", "dst", "/Q"}, 1,
         not_read +
             "\"ALPHABIN\" was not copied: sector 26 (cylinder 0, head 1, sector 11) cannot be read (CRC error); "
             "its partial copy was deleted and the copy stopped there.\nFiles not copied: 3 of 3.\n",
         "", {}, {"dst/ALPHABIN", "dst/KOVYUF.DIR"},
         [](test_machine& m) { spoil_disc(m, "<file 0 sector 000>", record_unavailable); }},
        // D2Y onto a disc too small: which file, how big, how much room.
        {"D2Y of a file larger than the room left", {"D2Y", "big", "small.imd"}, 1,
         no_room + "\"LARGEBIN\" needs 1172 sectors; the disc in drive A has 982 left.\nFiles not copied: 2 of 3.\n",
         "Number of files copied is 1.", {}, {}},
        {"D2Y quiet: the same lines", {"D2Y", "big", "small.imd", "/Q"}, 1,
         no_room + "\"LARGEBIN\" needs 1172 sectors; the disc in drive A has 982 left.\nFiles not copied: 2 of 3.\n",
         "", {}, {}},
        {"D2Y with a DOS file missing", {"D2Y", "kov", "small.imd", "/Q"}, 1,
         "File kov\\BETABIN does not exist, copying the next file.\nFiles not copied: 1 of 3.\n", "", {}, {},
         [](test_machine& m) { fs::remove(m.path("kov/BETABIN")); }},
        {"D2Y that fits says nothing more", {"D2Y", "kov", "small.imd", "/Q"}, 0, "", "", {}, {}},
    };
    const std::uint64_t host_free = [] {
        test_machine probe;
        return host_free_bytes_of(probe.root());
    }();
    for (const hint_row& r : rows) {
        SCOPED_TRACE(r.what);
        if (host_free < r.host_bytes_needed) {
            std::cout << "[ SKIPPED ROW ] " << r.what << ": the host has only " << host_free << " bytes free\n";
            continue;
        }
        test_machine m;
        ASSERT_NO_FATAL_FAILURE(build_places(m));
        if (r.prepare) { ASSERT_NO_FATAL_FAILURE(r.prepare(m)); }
        run_options options;
        options.file_size_limit = r.file_size_limit;
        const run_result result = run_kov(m, r.args, options);
        EXPECT_FALSE(result.hung);
        EXPECT_EQ(result.code, r.code) << result.err;
        EXPECT_EQ(result.err, r.err);
        if (!r.out_has.empty()) { EXPECT_NE(result.out.find(r.out_has), std::string::npos) << result.out; }
        for (const std::string& p : r.made) { EXPECT_TRUE(fs::exists(m.path(p))) << p; }
        for (const std::string& p : r.absent) { EXPECT_FALSE(fs::exists(m.path(p))) << p; }
    }
}

// A file checked in within its own directory of 4,000,000,000 bytes gets an
// entry of 15,625,000 sectors: the format's 32-bit lengths hold it.
TEST(MessageHints, FourBillionBytesAreOneEntry) {
    test_machine m;
    ASSERT_NO_FATAL_FAILURE(build_places(m));
    const run_result result = run_kov(m, {"CI", "same/huge.bin", "same", "/B", "/Q"});
    ASSERT_EQ(result.code, 0) << result.err;
    const auto entries = live_entries(m.path("same/KOVYUF.DIR"));
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].name, "HUGEBIN   ");
    EXPECT_EQ((*entries)[0].length, four_billion / 256);
    EXPECT_EQ(fs::file_size(m.path("same/HUGEBIN")), four_billion);
}

}  // namespace
}  // namespace kov::faults
