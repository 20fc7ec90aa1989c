// A check-in that replaces a KOV file, run to its end: the replaced file ends
// as the new data under its old DOS name, read-only, with no work file left,
// also when a work file of an interrupted run is in the way or when the text
// to convert is the KOV file's own DOS file.
#include <gtest/gtest.h>

#include "faults/fault_support.h"
#include "frame/command_line.h"

namespace kov::faults {
namespace {

class FaultReplace : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(build_fixture(m)); }
    int run(const std::vector<std::string>& args) {
        capture.clear();
        return run_command_line(args);
    }
    // The names of the files in kov, sorted.
    std::string kov_files() const { return names_of(snapshot(m.path("kov"))); }
    bool readonly(const char* name) const {
        return (fs::status(m.path("kov") / name).permissions() & fs::perms::owner_write) == fs::perms::none;
    }
    testing::test_machine m;
    output_capture capture;
};

constexpr const char* fixture_listing = "ALPHABIN BETABIN GAMMABIN KOVYUF.DIR ";

TEST_F(FaultReplace, FilesOfItsOwnDirectoryTakeTheOldFilesPlace) {
    auto data = tagged_bytes(8, 5);
    data.resize(1000);
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::uint8_t> expected;
    } cases[] = {
        {"renamed and filled", {"kov", "CI", "kov\\new.bin", "/B", "/NALPHABIN", "/R", "/Q"},
         [&] {
             auto filled = data;
             filled.resize(1024, 0xFF);
             return filled;
         }()},
        {"load address in place", {"kov", "CI", "kov\\new.bin", "/S", "1000", "2000", "/NALPHABIN", "/R", "/Q"},
         [&] {
             auto addressed = data;
             addressed[0] = 0x00, addressed[1] = 0x00, addressed[2] = 0x10, addressed[3] = 0x00;
             return addressed;
         }()},
    };
    const auto saved_kov = snapshot(m.path("kov"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(m.path("kov/new.bin"), data);
        ASSERT_EQ(run(c.args), 0) << capture.err();
        EXPECT_EQ(read_bytes(m.path("kov/ALPHABIN")), c.expected);
        EXPECT_TRUE(readonly("ALPHABIN"));
        EXPECT_EQ(kov_files(), fixture_listing);  // the source moved, no work file
        const auto entries = live_entries(m.path("kov/KOVYUF.DIR"));
        ASSERT_TRUE(entries.has_value());
        ASSERT_EQ(entries->size(), 3u);
        EXPECT_EQ((*entries)[0].name, "ALPHABIN  ");
        EXPECT_EQ((*entries)[0].length, 4u);
        // Back to the fixture for the next case.
        for (const auto& [name, state] : saved_kov) {
            fs::permissions(m.path("kov") / name, fs::perms::owner_write, fs::perm_options::add);
            write_bytes(m.path("kov") / name, state.bytes);
        }
    }
}

TEST_F(FaultReplace, WorkFileLeftByAnInterruptedRunIsReplaced) {
    const auto data = tagged_bytes(9, 3);
    write_bytes(m.path("alpha.bin"), data);
    write_bytes(m.path("kov/ALPHABIN.$$$"), tagged_bytes(7, 1));
    fs::permissions(m.path("kov/ALPHABIN.$$$"), fs::perms::owner_write, fs::perm_options::remove);
    ASSERT_EQ(run({"kov", "CI", "alpha.bin", "kov", "/B", "/R", "/Q"}), 0) << capture.err();
    EXPECT_EQ(read_bytes(m.path("kov/ALPHABIN")), data);
    EXPECT_TRUE(readonly("ALPHABIN"));
    EXPECT_EQ(kov_files(), fixture_listing);
}

TEST_F(FaultReplace, TextThatIsTheKovFilesOwnDataIsConvertedNotLost) {
    // Checked in as text under its own name, the KOV file's DOS file is the
    // source: its text must come out as records, not be emptied first.
    const std::string text = "first line\r\nsecond line\r\n";
    testing::write_text_file(m.path("memo.txt"), text);
    fs::create_directories(m.path("fresh"));
    ASSERT_EQ(run({"kov", "CI", "memo.txt", "fresh", "/T", "/Q"}), 0) << capture.err();
    const auto converted = read_bytes(m.path("fresh/MEMO"));
    fs::permissions(m.path("kov/ALPHABIN"), fs::perms::owner_write, fs::perm_options::add);
    testing::write_text_file(m.path("kov/ALPHABIN"), text);

    ASSERT_EQ(run({"kov", "CI", "kov\\ALPHABIN", "/T", "/R", "/Q"}), 0) << capture.err();
    EXPECT_EQ(read_bytes(m.path("kov/ALPHABIN")), converted);
    EXPECT_TRUE(readonly("ALPHABIN"));
    EXPECT_EQ(kov_files(), fixture_listing);
    const auto entries = live_entries(m.path("kov/KOVYUF.DIR"));
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].type, type_ascii);
    EXPECT_EQ((*entries)[0].length, converted.size() / 256);
}

}  // namespace
}  // namespace kov::faults
