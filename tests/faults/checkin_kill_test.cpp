// A replacing check-in killed (SIGKILL) before each of its file-changing
// system calls in turn: the entry and the data it leads to are the old pair
// or the new pair, never one over the other. A kill between the two leaves a
// replace record, and the next run that opens the directory settles it.
#include <gtest/gtest.h>

#include "faults/fault_support.h"
#include "subsystem/replace_recovery.h"

namespace kov::faults {
namespace {

// Slot 0's entry without its name and date: type, start, length, and the
// type's own bytes (record size, execution address).
std::vector<std::uint8_t> first_entry_fields(const fs::path& directory_file) {
    const auto bytes = read_bytes(directory_file);
    if (bytes.size() < 256) { return {}; }
    const testing::image_reader image(bytes);
    if (bytes.size() < image.slot_offset(0) + 32) { return {}; }
    const testing::entry_bytes entry = image.entry(0);
    std::vector<std::uint8_t> fields(entry.begin() + 10, entry.begin() + 20);
    fields.insert(fields.end(), entry.begin() + 26, entry.end());
    return fields;
}

// Files of the subsystem that are neither KOVYUF.DIR nor a data file: work
// files, old data waiting, a replace record.
std::string leftovers(const fs::path& dir) {
    std::string found;
    for (const auto& [name, state] : snapshot(dir)) {
        if (name.find('$') != std::string::npos) { found += name + " "; }
    }
    return found;
}

class FaultCheckInKill : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(build_fixture(m)); }
    testing::test_machine m;
};

TEST_F(FaultCheckInKill, ReplacingAFileKilledKeepsTheOldOrTheNewData) {
    // Killed at any moment, the entry still leads to a whole file of its
    // length and type: the old data, or the new data once the new entry is
    // written. A source that is moved into the subsystem is still there
    // until then.
    write_bytes(m.path("alpha.bin"), tagged_bytes(9, fixture_sectors[0]));
    write_bytes(m.path("delta.bin"), tagged_bytes(5, 2));
    testing::write_text_file(m.path("memo.txt"), "first line\r\nsecond line\r\n");
    testing::write_text_file(m.path("kov/memo.txt"), "first line\r\nsecond line\r\n");
    auto unpadded = tagged_bytes(8, 5);
    unpadded.resize(1000);
    write_bytes(m.path("kov/new.bin"), unpadded);
    const fs::path dir_file = m.path("kov/KOVYUF.DIR");
    const auto old_data = read_bytes(m.path("kov/ALPHABIN"));
    const auto old_fields = first_entry_fields(dir_file);
    const saved_copy saved(m, m.path("kov"));
    // Any later run that writes to the directory settles it first.
    const std::vector<std::string> next_run = {"CI", "delta.bin", "kov", "/B", "/Q"};
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* source;  // relative to the test root
        bool moved;          // the source itself becomes the KOV file's data
    } cases[] = {
        {"copied", {"CI", "alpha.bin", "kov", "/B", "/R", "/Q"}, "alpha.bin", false},
        {"copied and grown", {"CI", "memo.txt", "kov", "/P", "/NALPHABIN", "/R", "/Q"}, "memo.txt", false},
        {"text converted", {"CI", "memo.txt", "kov", "/T", "/NALPHABIN", "/R", "/Q"}, "memo.txt", false},
        {"load address", {"CI", "alpha.bin", "kov", "/S", "1000", "1000", "/NALPHABIN", "/R", "/Q"}, "alpha.bin",
         false},
        {"renamed and filled", {"CI", "kov\\new.bin", "/B", "/NALPHABIN", "/R", "/Q"}, "kov/new.bin", true},
        {"load address in place", {"CI", "kov\\new.bin", "/S", "1000", "1000", "/NALPHABIN", "/R", "/Q"},
         "kov/new.bin", true},
        {"text converted in its directory", {"CI", "kov\\memo.txt", "/T", "/NALPHABIN", "/R", "/Q"}, "kov/memo.txt",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        saved.put_back(m.path("kov"));
        const auto source = read_bytes(m.path(c.source));
        const traced_run full = run_kov_until(m, c.args, 0);
        if (!full.traced || full.changing_calls == 0) { GTEST_SKIP() << "ptrace is not available"; }
        ASSERT_EQ(full.result.code, 0) << full.result.err;
        const int calls = full.changing_calls;
        const auto new_data = read_bytes(m.path("kov/ALPHABIN"));
        const auto new_fields = first_entry_fields(dir_file);
        ASSERT_NE(new_data, old_data);
        ASSERT_EQ(fs::exists(m.path(c.source)), !c.moved);
        ASSERT_EQ(leftovers(m.path("kov")), "");
        // Old entry with old data, or new entry with new data.
        const auto consistent = [&]() {
            const auto data = fs::exists(m.path("kov/ALPHABIN")) ? read_bytes(m.path("kov/ALPHABIN"))
                                                                  : std::vector<std::uint8_t>{};
            const auto fields = first_entry_fields(dir_file);
            return (fields == old_fields && data == old_data) || (fields == new_fields && data == new_data);
        };
        int inconsistent = 0;
        int settled = 0;
        for (const int k : kill_points(calls)) {
            SCOPED_TRACE("killed at file-changing call " + std::to_string(k) + " of " + std::to_string(calls));
            saved.put_back(m.path("kov"));
            ASSERT_TRUE(run_kov_until(m, c.args, k).killed);
            ASSERT_EQ(live_entries(dir_file)->size(), 3u);
            // Between the data and the entry the record says what to settle.
            const bool recorded = fs::exists(m.path("kov") / replace_record_name);
            if (!consistent() && !recorded) { ++inconsistent; }
            if (recorded) { ++settled; }

            const run_result next = run_kov(m, next_run);
            ASSERT_EQ(next.code, 0) << next.err;
            const bool now_new = read_bytes(m.path("kov/ALPHABIN")) == new_data;
            if (!consistent()) { ++inconsistent; }
            EXPECT_EQ(leftovers(m.path("kov")), "");
            EXPECT_EQ(live_entries(dir_file)->size(), 4u);
            if (!c.moved) {
                EXPECT_EQ(read_bytes(m.path(c.source)), source);
            } else {
                EXPECT_EQ(fs::exists(m.path(c.source)), !now_new);  // moved only with its entry
            }
        }
        std::printf("[ figures  ] %s: %d file-changing calls; %d kill points left a replace record to settle, "
                    "%d left the entry and ALPHABIN inconsistent\n",
                    c.name, calls, settled, inconsistent);
        EXPECT_EQ(inconsistent, 0);
    }
}

}  // namespace
}  // namespace kov::faults
