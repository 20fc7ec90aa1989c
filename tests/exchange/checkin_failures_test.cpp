// Check-in when the host fails it: a source that stops reading part-way, a
// KOVYUF.DIR that cannot be read to its end, a destination whose directory
// cannot be listed, a source too large for the format. Each is an error
// (exit 1, a message) and leaves the subsystem as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#include "exchange/check_in.h"
#include "faults/fault_support.h"
#include "frame/command_line.h"
#include "platform/dos/injected_faults.h"

namespace kov::faults {
namespace {

class CheckInFailure : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(build_fixture(m)); }
    int run(const std::vector<std::string>& args) {
        capture.clear();
        std::vector<std::string> line = {"kov"};
        line.insert(line.end(), args.begin(), args.end());
        return run_command_line(line);
    }
    testing::test_machine m;
    output_capture capture;
    injected_error_guard guard;
};

std::string long_text(std::size_t lines) {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) { text += "line " + std::to_string(i) + " of a text to convert\r\n"; }
    return text;
}

TEST_F(CheckInFailure, SourceThatStopsReadingIsAnErrorNotTheEnd) {
    testing::write_text_file(m.path("memo.txt"), long_text(8000));  // about 250 KB: several blocks
    testing::write_text_file(m.path("kov/memo.txt"), long_text(20));
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* source;
        long readable;  // bytes read before the error
    } cases[] = {
        {"text at once", {"CI", "memo.txt", "kov", "/T", "/Q"}, "memo.txt", 0},
        {"text in its second block", {"CI", "memo.txt", "kov", "/T", "/Q"}, "memo.txt", 150000},
        {"text over a KOV file", {"CI", "memo.txt", "kov", "/T", "/NALPHABIN", "/R", "/Q"}, "memo.txt", 100},
        {"text in its own directory", {"CI", "kov\\memo.txt", "/T", "/NALPHABIN", "/R", "/Q"}, "kov/memo.txt", 10},
        {"copy", {"CI", "alpha.bin", "kov", "/B", "/NNEW", "/Q"}, "alpha.bin", 5000},
        {"copy over a KOV file", {"CI", "alpha.bin", "kov", "/B", "/R", "/Q"}, "alpha.bin", 4096},
        {"load address", {"CI", "alpha.bin", "kov", "/S", "1000", "1000", "/NNEW", "/Q"}, "alpha.bin", 300},
        {"load address over a KOV file", {"CI", "alpha.bin", "kov", "/S", "1000", "1000", "/NALPHABIN", "/R", "/Q"},
         "alpha.bin", 0},
    };
    const tree before = snapshot(m.path("kov"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = read_bytes(m.path(c.source));
        inject_read_error(m.path(c.source).string(), c.readable);
        EXPECT_EQ(run(c.args), 1);
        clear_injected_errors();
        EXPECT_EQ(capture.err(), "Cannot read the source file.\n");
        EXPECT_EQ(snapshot(m.path("kov")), before);  // no half-made file, no entry, the old data
        EXPECT_EQ(read_bytes(m.path(c.source)), source);
    }
}

TEST_F(CheckInFailure, DirectoryFileThatStopsReadingNeverGivesASecondEntry) {
    // Wherever the reads of KOVYUF.DIR fail (the duplicate search among
    // them), the run either fails and changes nothing, or replaces ALPHABIN.
    write_bytes(m.path("alpha.bin"), tagged_bytes(9, fixture_sectors[0]));
    const saved_copy saved(m, m.path("kov"));
    const tree before = snapshot(m.path("kov"));
    int failed = 0;
    int replaced = 0;
    for (long readable = 0; readable <= 2048; readable += 16) {
        SCOPED_TRACE("KOVYUF.DIR readable for " + std::to_string(readable) + " bytes");
        saved.put_back(m.path("kov"));
        inject_read_error(m.path("kov/KOVYUF.DIR").string(), readable);
        const int code = run({"CI", "alpha.bin", "kov", "/B", "/R", "/Q"});
        clear_injected_errors();
        const auto entries = live_entries(m.path("kov/KOVYUF.DIR"));
        ASSERT_TRUE(entries.has_value());
        ASSERT_EQ(entries->size(), 3u);
        if (code == 0) {
            ++replaced;
            EXPECT_EQ(read_bytes(m.path("kov/ALPHABIN")), read_bytes(m.path("alpha.bin")));
        } else {
            ++failed;
            EXPECT_EQ(code, 1);
            EXPECT_NE(capture.err(), "");
            EXPECT_EQ(snapshot(m.path("kov")), before);
        }
    }
    EXPECT_GT(failed, 0);
    EXPECT_GT(replaced, 0);
}

TEST_F(CheckInFailure, DuplicateSearchThatCannotReadReportsIt) {
    // The label and the slots read to find the append slot, then the
    // duplicate search's own reads: it alone meets the error.
    dos_file file(dos_open("kov\\KOVYUF.DIR", open_mode::read));
    ASSERT_TRUE(file);
    for (const long readable : {0L, 31L, 32L + 31L, 32L + 32L}) {
        SCOPED_TRACE(readable);
        inject_read_error(m.path("kov/KOVYUF.DIR").string(), readable);
        const duplicate_search failed = find_checkin_duplicate("GAMMABIN  ", file.get());
        EXPECT_FALSE(failed.read);
        EXPECT_EQ(failed.slot, std::nullopt);
        clear_injected_errors();
    }
    duplicate_search search = find_checkin_duplicate("GAMMABIN  ", file.get());
    EXPECT_TRUE(search.read);
    EXPECT_EQ(search.slot, std::optional<std::uint32_t>(2));
    search = find_checkin_duplicate("NONE      ", file.get());
    EXPECT_TRUE(search.read);
    EXPECT_EQ(search.slot, std::nullopt);
}

TEST_F(CheckInFailure, DestinationThatCannotBeListedIsNotTheSourcesDirectory) {
    // Typed "DST", "dst" is found only by listing the root; that listing
    // breaks off, and the directory is not taken for one that exists.
    fs::create_directories(m.path("dst"));
    const tree root_before = snapshot(m.root());
    inject_listing_error(m.root().string());
    EXPECT_EQ(run({"CI", "alpha.bin", "DST", "/B", "/Q"}), 1);
    clear_injected_errors();
    EXPECT_EQ(capture.err(), "Invalid destination directory!\n");
    EXPECT_EQ(snapshot(m.root()), root_before);  // no KOVYUF.DIR beside the source
}

TEST_F(CheckInFailure, SourceTooLargeForTheFormatIsRefusedBeforeAnything) {
    // Sparse files: nothing of them is ever written or read.
    constexpr std::uintmax_t four_gib = std::uintmax_t{1} << 32;
    fs::create_directories(m.path("dst"));
    for (const std::uintmax_t size : {four_gib, four_gib + 256, four_gib - 255}) {
        SCOPED_TRACE(size);
        {
            std::ofstream make(m.path("huge.bin"), std::ios::binary | std::ios::trunc);
        }
        fs::resize_file(m.path("huge.bin"), size);
        for (const char* dest : {"dst", "kov"}) {
            EXPECT_EQ(run({"CI", "huge.bin", dest, "/B", "/Q"}), 1);
            EXPECT_EQ(capture.err(), "The source file is too large.\nhuge.bin has " + std::to_string(size) +
                                         " bytes; a KOV file holds at most 4294967040, its size being 32 bits.\n");
        }
        EXPECT_FALSE(fs::exists(m.path("dst/KOVYUF.DIR")));
        EXPECT_EQ(live_entries(m.path("kov/KOVYUF.DIR"))->size(), 3u);
        EXPECT_EQ(fs::file_size(m.path("huge.bin")), size);
    }
}

}  // namespace
}  // namespace kov::faults
