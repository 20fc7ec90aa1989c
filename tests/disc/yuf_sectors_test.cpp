// YUF sector transfers and the drive probe over a BIOS test double.
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <utility>
#include <vector>

#include "disc/yuf_sectors.h"
#include "platform/media/bios_disk.h"
#include "support/sector_transfers.h"
#include "support/test_machine.h"

namespace kov::testing {
namespace {

using address = std::tuple<int, int, int>;

// Keeps the order of the calls and one entry per attempt, so a sector that was retried appears
// several times in a row.
std::vector<address> addresses(const bios_test_disc& disc, char service) {
    std::vector<address> out;
    for (const auto& c : disc.calls) {
        if (c.service == service) { out.emplace_back(c.cylinder, c.head, c.sector); }
    }
    return out;
}

class YufSectors : public ::testing::Test {
protected:
    test_machine m;
    bios_test_disc disc;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(96 * 256);
};

// Types 1 and 3 have 32 sectors to a cylinder, so 35 is cylinder 1, sector index 3; type 3 counts
// from 1 and calls it 4. Type 2 has one side of 16, so 35 is 2 * 16 + 3. Type 0 is addressed like
// type 1. 0x10023 is cut to 0x23, again 35.
TEST_F(YufSectors, LogicalSectorToMediumAddress) {
    struct row {
        int type;
        std::uint32_t logical;
        address expected;
    };
    const row rows[] = {
        {1, 35, {1, 0, 3}}, {2, 35, {2, 0, 3}}, {3, 35, {1, 0, 4}}, {1, 16, {0, 1, 0}},
        {0, 35, {1, 0, 3}}, {3, 0, {0, 0, 1}},  {2, 16, {1, 0, 0}}, {1, 0x10023, {1, 0, 3}},  // low 16 bits only
    };
    for (const row& r : rows) {
        // A new disc for each row starts with an empty call list, so the one read expected below
        // is the whole list.
        bios_test_disc medium;
        medium.format_yuf(r.type == 0 ? 1 : r.type);
        set_drive_type(0, r.type);
        EXPECT_EQ(yuf_rsector(0, buffer, r.logical, 1), moved(256));
        EXPECT_EQ(addresses(medium, 'r'), std::vector<address>{r.expected}) << "type " << r.type << " n " << r.logical;
    }
}

TEST_F(YufSectors, CountZeroTransfersNothing) {
    disc.format_yuf(1);
    EXPECT_EQ(yuf_rsector(0, buffer, 5, 0), moved(0));
    EXPECT_EQ(yuf_wsector(0, buffer, 5, 0), moved(0));
    EXPECT_TRUE(disc.calls.empty());
}

// A transfer is split where a side ends: sectors 10 to 15 of side 0 are 6, and sectors 0 to 13 of
// side 1 make up the 20.
TEST_F(YufSectors, RunsEndAtTrackEnds) {
    disc.format_yuf(1);
    set_drive_type(0, 1);
    ASSERT_EQ(yuf_rsector(0, buffer, 10, 20), moved(20 * 256));
    std::vector<address> expected;
    for (int r = 10; r < 16; ++r) { expected.emplace_back(0, 0, r); }
    for (int r = 0; r < 14; ++r) { expected.emplace_back(0, 1, r); }
    EXPECT_EQ(addresses(disc, 'r'), expected);
}

TEST_F(YufSectors, WritesCarryTheBufferInOrder) {
    disc.format_yuf(3);
    set_drive_type(0, 3);
    // Fills the three sectors with 1, 2 and 3. Logical sector 15 is the last of side 0, numbered
    // 16, so the second and third must land on side 1 as sectors 1 and 2.
    for (std::size_t i = 0; i < 3 * 256; ++i) { buffer[i] = static_cast<std::uint8_t>(i / 256 + 1); }
    ASSERT_EQ(yuf_wsector(0, buffer, 15, 3), moved(768));
    EXPECT_EQ(disc.sector_data(0, 0, 16)->at(0), 1);
    EXPECT_EQ(disc.sector_data(0, 1, 1)->at(255), 2);
    EXPECT_EQ(disc.sector_data(0, 1, 2)->at(0), 3);
}

TEST_F(YufSectors, FailedRunsGiveTheCompleteRunsOrTheStatus) {
    disc.format_yuf(1);
    set_drive_type(0, 1);
    disc.fail(0, 1, 5, bios_data_error);  // in the second run of a 32-sector read
    // The first run gave 16 * 256 = 4096 bytes. Sectors 0 to 4 of the second run were read before
    // the failure but are not counted, since a broken run counts as nothing.
    EXPECT_EQ(yuf_rsector(0, buffer, 0, 32), failed_with(bios_data_error, 4096));

    bios_test_disc first_run;
    first_run.format_yuf(1);
    first_run.fail(0, 0, 3, bios_data_error);
    EXPECT_EQ(yuf_rsector(0, buffer, 0, 32), failed_with(bios_data_error));
    // The run stopped at its failing sector although the next could be read.
    EXPECT_EQ(addresses(first_run, 'r').back(), address(0, 0, 3));
}

TEST_F(YufSectors, AttemptsAndResets) {
    disc.format_yuf(1);
    set_drive_type(0, 1);
    // Fails twice and then succeeds: three attempts with a reset after each failed one.
    disc.fail(0, 0, 0, bios_data_error, 2);
    EXPECT_EQ(yuf_rsector(0, buffer, 0, 1), moved(256));
    EXPECT_EQ(disc.count('r'), 3);
    EXPECT_EQ(disc.resets, 2);

    bios_test_disc always;
    always.format_yuf(1);
    always.fail(0, 0, 0, bios_data_error);
    EXPECT_EQ(yuf_wsector(0, buffer, 0, 1), failed_with(bios_data_error));
    EXPECT_EQ(always.count('w'), 3);
    // Three attempts are the limit. The resets come between them, with none after the last.
    EXPECT_EQ(always.resets, 2);

    bios_test_disc empty;
    empty.empty = true;
    EXPECT_EQ(yuf_rsector(0, buffer, 0, 4), failed_with(bios_time_out));
    // A time-out means there is no disc, so it is not retried, but the drive is still reset once.
    EXPECT_EQ(empty.count('r'), 1);
    EXPECT_EQ(empty.resets, 1);
}

TEST_F(YufSectors, ParameterTableDecidesTheSectorSize) {
    disc.format_yuf(1);
    ASSERT_EQ(get_diskette_vector(), &bios_default_parameters);
    EXPECT_EQ(bios_read_sector(0, 0, 0, 1, buffer), bios_sector_not_found);  // 512-byte table
    set_drive_type(0, 1);
    EXPECT_EQ(yuf_rsector(0, buffer, 1, 1), moved(256));
    EXPECT_EQ(sector_state.yuf_param_table[4], 16);
    EXPECT_EQ(get_diskette_vector(), &bios_default_parameters);  // put back after the transfer
    // The vector is shared state. A direct BIOS call needs the YUF table installed by hand, and
    // restore_vectors must follow to put the default back.
    set_param_vector();
    EXPECT_EQ(bios_read_sector(0, 0, 0, 1, buffer), bios_ok);
    restore_vectors();
}

TEST_F(YufSectors, ProbeFindsEachLayout) {
    for (int type = 1; type <= 3; ++type) {
        bios_test_disc medium;
        medium.format_yuf(type);
        // No layout has type 9, so the check below passes only if the probe itself stores its
        // result.
        sector_state.drive_type_table[1] = 9;
        EXPECT_EQ(yuf_probe_drive(1).type, type);
        EXPECT_EQ(sector_state.drive_type_table[1], type);
    }
}

// Sector 0 does not exist on this medium, so the reads of sector 0 on both sides fail and are
// repeated. Folding adjacent repeats leaves the four distinct steps; the first and last are the
// same address but stay separate because others lie between them.
TEST_F(YufSectors, ProbeOfADoubleSidedMicroFloppyNeedsAllFourReads) {
    disc.format_yuf(3);
    EXPECT_EQ(yuf_probe_drive(0).type, 3);
    std::vector<std::pair<int, int>> reads;  // head, sector of each read, repeats folded
    for (const auto& [c, h, r] : addresses(disc, 'r')) {
        EXPECT_EQ(c, 0);
        if (reads.empty() || reads.back() != std::pair(h, r)) { reads.emplace_back(h, r); }
    }
    EXPECT_EQ(reads, (std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {0, 0}, {0, 1}}));
}

// A readable disc that is not YUF sets the drive's type to 0. A probe that fails, as with no disc,
// leaves the stored type as it was, here 2.
TEST_F(YufSectors, ProbeOfADosDiscAndOfAnEmptyDrive) {
    disc.format_dos(40, 2);
    EXPECT_EQ(yuf_probe_drive(0).result, yuf_probe::found::not_yuf);
    EXPECT_EQ(sector_state.drive_type_table[0], 0);

    bios_test_disc empty;
    empty.empty = true;
    sector_state.drive_type_table[1] = 2;
    const yuf_probe failed = yuf_probe_drive(1);
    EXPECT_TRUE(failed.failed());
    EXPECT_EQ(failed.bios_status, 0x80);  // time-out: no disc
    EXPECT_EQ(sector_state.drive_type_table[1], 2);
}

TEST_F(YufSectors, CtrlBreakEndsAProbeButNotTheProgram) {
    disc.format_yuf(3);
    sector_state.drive_type_table[0] = 1;
    bool raised = false;
    // The signal is raised inside the first BIOS call, while the probe has its own break handling
    // in place; under the default action it would end the test program. The flag keeps later calls
    // from raising it again.
    disc.before_call = [&] {
        if (!raised) {
            raised = true;
            std::raise(SIGINT);
        }
    };
    EXPECT_TRUE(yuf_probe_drive(0).failed());
    EXPECT_EQ(sector_state.drive_type_table[0], 1);
    EXPECT_EQ(get_diskette_vector(), &bios_default_parameters);
    EXPECT_EQ(get_break_vector(), nullptr);
    struct sigaction now {};
    // With a null new action, sigaction just reports the current one and changes nothing.
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);  // a break outside a probe ends the program again
}

}  // namespace
}  // namespace kov::testing
