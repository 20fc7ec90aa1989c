// Check-in of a source that is a symbolic link in the subsystem's own
// directory: its data is copied in as a regular read-only file of whole
// sectors, new or over a KOV file, and the link and the file it leads to stay
// as they were, also when the run is killed part-way. And a file in its own
// directory that cannot be filled to whole sectors is an error, not a
// success.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exchange/check_in_fixture.h"
#include "faults/fault_support.h"
#include "frame/command_line.h"

namespace kov {
namespace {

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;
using testing::bytes_of;
using testing::directory_view;
using testing::is_readonly;
using testing::padded;
using testing::pattern;
using testing::plain_record;
using testing::read_bytes;
using testing::test_machine;
using testing::write_bytes;

// What a link's target is: its bytes and its mode.
struct target_state {
    bytes data;
    fs::perms permissions;
    bool operator==(const target_state&) const = default;
};

target_state state_of(const fs::path& p) { return {read_bytes(p), fs::status(p).permissions()}; }

// Names in a directory that are no KOV file's: work files, old data, records.
std::string leftovers(const fs::path& dir) {
    std::string found;
    for (const auto& item : fs::directory_iterator(dir)) {
        const std::string name = item.path().filename().string();
        if (name.find('$') != std::string::npos) { found += name + " "; }
    }
    return found;
}

bytes with_load_address(bytes data) {
    const bytes address{0x00, 0x00, 0x10, 0x00};
    std::copy(address.begin(), address.end(), data.begin());
    return data;
}

TEST(CheckInLinkSource, LinkIsCopiedInAndLeftAlone) {
    const bytes binary = pattern(600);  // 3 sectors once filled
    const bytes text = bytes_of("Hello\r\nWorld\r\n");
    const bytes converted =
        padded({0, 5, 'H', 'e', 'l', 'l', 'o', ' ', 0, 5, 'W', 'o', 'r', 'l', 'd', ' ', 0xFF, 0xFF});
    struct row {
        const char* what;
        std::vector<std::string> options;
        bool is_text;
        std::uint32_t slot;      // 0 replaces OLD, 1 is a new entry
        std::string kov_name;
        std::string dos_name;
        bytes expected;
    };
    const std::vector<row> rows = {
        {"typed name", {"/B", "/NNEWONE"}, false, 1, "NEWONE    ", "NEWONE", padded(binary)},
        {"derived name", {"/B"}, false, 1, "LINKBIN   ", "LINKBIN", padded(binary)},
        {"replacing", {"/B", "/NOLD", "/R"}, false, 0, "OLD       ", "OLD", padded(binary)},
        {"load address", {"/S", "1000", "1000", "/NSYS_NEW"}, false, 1, "SYS_NEW   ", "SYS_NEW",
         padded(with_load_address(binary))},
        {"load address over a KOV file", {"/S", "1000", "1000", "/NOLD", "/R"}, false, 0, "OLD       ", "OLD",
         padded(with_load_address(binary))},
        {"text converted", {"/T", "/NMEMO"}, true, 1, "MEMO      ", "MEMO", converted},
        {"text converted over a KOV file", {"/T", "/NOLD", "/R"}, true, 0, "OLD       ", "OLD", converted},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        test_machine m;
        testing::make_subsystem(m, "kov", {{{"OLD", type_bin, 1}, "OLD", pattern(256, 9)}});
        write_bytes(m.path("lib/target"), r.is_text ? text : binary);
        fs::create_symlink("../lib/target", m.path("kov/link.bin"));
        const target_state target = state_of(m.path("lib/target"));
        ASSERT_FALSE(is_readonly(m.path("lib/target")));  // a write through the link would succeed

        std::vector<std::string> args = {"kov", "CI", "kov\\link.bin"};
        args.insert(args.end(), r.options.begin(), r.options.end());
        output_capture capture;
        ASSERT_EQ(run_command_line(args), 0) << capture.err();
        EXPECT_EQ(capture.err(), "");

        const fs::path data = m.path("kov") / r.dos_name;
        EXPECT_FALSE(fs::is_symlink(data));
        EXPECT_TRUE(fs::is_regular_file(data));
        EXPECT_EQ(read_bytes(data), r.expected);
        EXPECT_TRUE(is_readonly(data));
        EXPECT_TRUE(is_readonly(m.path("kov/KOVYUF.DIR")));
        const directory_view dir(m.path("kov/KOVYUF.DIR"));
        EXPECT_EQ(dir.name(r.slot), r.kov_name);
        EXPECT_EQ(dir.length(r.slot), r.expected.size() / 256);
        EXPECT_EQ(dir.record(r.slot), plain_record(r.dos_name));
        EXPECT_EQ(dir.type(r.slot + 1), type_end);

        EXPECT_TRUE(fs::is_symlink(m.path("kov/link.bin")));
        EXPECT_EQ(fs::read_symlink(m.path("kov/link.bin")), "../lib/target");
        EXPECT_EQ(state_of(m.path("lib/target")), target);
        EXPECT_EQ(leftovers(m.path("kov")), "");
    }
}

TEST(CheckInLinkSource, LinkUnderItsOwnKovNameGetsAGeneratedName) {
    // The derived DOS name is the link's own: the link stays, the copy is
    // made under a generated name.
    test_machine m;
    write_bytes(m.path("lib/target"), pattern(300));
    fs::create_directories(m.path("kov"));
    fs::create_symlink("../lib/target", m.path("kov/SAME"));
    output_capture capture;
    ASSERT_EQ(run_command_line({"kov", "CI", "kov\\SAME", "/B", "/Q"}), 0) << capture.err();
    const directory_view dir(m.path("kov/KOVYUF.DIR"));
    EXPECT_EQ(dir.name(0), "SAME_A    ");
    EXPECT_EQ(dir.record(0), plain_record("SAME_A"));
    EXPECT_FALSE(fs::is_symlink(m.path("kov/SAME_A")));
    EXPECT_EQ(read_bytes(m.path("kov/SAME_A")), padded(pattern(300)));
    EXPECT_TRUE(is_readonly(m.path("kov/SAME_A")));
    EXPECT_TRUE(fs::is_symlink(m.path("kov/SAME")));
    EXPECT_EQ(read_bytes(m.path("lib/target")), pattern(300));
}

TEST(CheckInLinkSource, KovFileWhoseDataFileIsALinkGetsARegularFileBack) {
    // OLD's data file is a link. Replaced (by its own data through the link,
    // or by a file from elsewhere), the new data is a regular file that
    // takes the link's name. When what the link leads to is read-only, the
    // link is not replaced (it could not be deleted either): refused, and
    // nothing changes.
    const struct {
        const char* what;
        const char* source;
        bool target_readonly;
    } cases[] = {
        {"itself", "kov\\OLD", false},
        {"itself, read-only target", "kov\\OLD", true},
        {"a file from elsewhere", "new.bin", false},
        {"a file from elsewhere, read-only target", "new.bin", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_machine m;
        const bytes before = testing::make_subsystem(m, "kov", {{{"OLD", type_bin, 2}, "", {}}});
        write_bytes(m.path("lib/target"), pattern(300));
        write_bytes(m.path("new.bin"), pattern(700, 5));
        if (c.target_readonly) { testing::set_readonly(m.path("lib/target")); }
        fs::create_symlink("../lib/target", m.path("kov/OLD"));
        const target_state target = state_of(m.path("lib/target"));
        output_capture capture;
        const int code = run_command_line({"kov", "CI", c.source, "kov", "/B", "/NOLD", "/R", "/Q"});
        EXPECT_EQ(state_of(m.path("lib/target")), target);
        EXPECT_EQ(leftovers(m.path("kov")), "");
        if (c.target_readonly) {
            EXPECT_EQ(code, 1);
            EXPECT_EQ(capture.err(), "Cannot create kov\\OLD.\n");
            EXPECT_TRUE(fs::is_symlink(m.path("kov/OLD")));
            EXPECT_EQ(read_bytes(m.path("kov/KOVYUF.DIR")), before);
            continue;
        }
        ASSERT_EQ(code, 0) << capture.err();
        const bytes expected = padded(std::string(c.source) == "new.bin" ? pattern(700, 5) : pattern(300));
        EXPECT_FALSE(fs::is_symlink(m.path("kov/OLD")));
        EXPECT_EQ(read_bytes(m.path("kov/OLD")), expected);
        EXPECT_TRUE(is_readonly(m.path("kov/OLD")));
        EXPECT_EQ(directory_view(m.path("kov/KOVYUF.DIR")).length(0), expected.size() / 256);
    }
}

}  // namespace

namespace faults {
namespace {

class FaultCheckInLinkSource : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(build_fixture(m)); }
    testing::test_machine m;
};

TEST_F(FaultCheckInLinkSource, KilledAnywhereNothingIsWrittenThroughTheLink) {
    // The target is writable and not whole sectors long, so that a fill, a
    // load address or a read-only attribute through the link would show.
    auto unpadded = tagged_bytes(8, 5);
    unpadded.resize(1000);
    write_bytes(m.path("lib/target.bin"), unpadded);
    const auto target = state_of(m.path("lib/target.bin"));
    const saved_copy saved(m, m.path("kov"));
    const auto put_back = [&] {
        saved.put_back(m.path("kov"));
        fs::create_symlink("../lib/target.bin", m.path("kov/link.bin"));
    };
    const auto link_untouched = [&] {
        return fs::is_symlink(m.path("kov/link.bin")) && fs::read_symlink(m.path("kov/link.bin")) == "../lib/target.bin" &&
               state_of(m.path("lib/target.bin")) == target;
    };
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* data;  // the data file made
    } cases[] = {
        {"new entry", {"CI", "kov\\link.bin", "/B", "/NNEWONE", "/Q"}, "kov/NEWONE"},
        {"replacing", {"CI", "kov\\link.bin", "/B", "/NALPHABIN", "/R", "/Q"}, "kov/ALPHABIN"},
        {"load address", {"CI", "kov\\link.bin", "/S", "1000", "1000", "/NSYS_NEW", "/Q"}, "kov/SYS_NEW"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put_back();
        const traced_run full = run_kov_until(m, c.args, 0);
        if (!full.traced || full.changing_calls == 0) { GTEST_SKIP() << "ptrace is not available"; }
        ASSERT_EQ(full.result.code, 0) << full.result.err;
        EXPECT_TRUE(link_untouched());
        EXPECT_FALSE(fs::is_symlink(m.path(c.data)));
        EXPECT_EQ(read_bytes(m.path(c.data)).size(), 1024u);
        int kills = 0;
        for (const int k : kill_points(full.changing_calls)) {
            SCOPED_TRACE("killed at file-changing call " + std::to_string(k) + " of " +
                         std::to_string(full.changing_calls));
            put_back();
            ASSERT_TRUE(run_kov_until(m, c.args, k).killed);
            EXPECT_TRUE(link_untouched());
            // The next run settles what the killed one left; still untouched.
            const run_result next = run_kov(m, {"VERIFY", "kov"});
            EXPECT_EQ(next.code, 0) << next.err;
            EXPECT_TRUE(link_untouched());
            ++kills;
        }
        std::printf("[ figures  ] %s: %d file-changing calls, %d kill points tried\n", c.name, full.changing_calls,
                    kills);
    }
}

TEST_F(FaultCheckInLinkSource, FileThatCannotBeFilledIsNotCheckedIn) {
    // A file size limit at the file's own length: it can be renamed into
    // place but not filled to whole sectors. KOVYUF.DIR (9728 bytes) stays
    // within the limit.
    constexpr std::size_t size = 12000;  // 47 sectors once filled
    const auto data = tagged_bytes(8, 47);
    const bytes source(data.begin(), data.begin() + size);
    const struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"new entry", {"CI", "kov\\new.bin", "/B", "/NNEWONE", "/Q"}},
        {"replacing", {"CI", "kov\\new.bin", "/B", "/NALPHABIN", "/R", "/Q"}},
    };
    const tree before = snapshot(m.path("kov"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(m.path("kov/new.bin"), source);
        const run_result r = run_kov(m, c.args, file_size_limit(size));
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "Copy failed.\n");
        EXPECT_EQ(read_bytes(m.path("kov/new.bin")), source);  // back under its own name, unchanged
        fs::remove(m.path("kov/new.bin"));
        EXPECT_EQ(snapshot(m.path("kov")), before);
    }
}

}  // namespace
}  // namespace faults
}  // namespace kov
