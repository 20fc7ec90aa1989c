// DOS drive services: drive data and the critical errors of drives that
// cannot be read, free space with and without a --free figure, the clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "ui/process_state.h"
#include "support/test_machine.h"

namespace kov {
namespace {

using testing::test_machine;
using testing::write_bytes;

// The tests ask for drives by number, 0 being A:, and check the figures returned together with two
// separate error states: the critical error code in run_mode and the DOS error from
// dos_last_error. An empty drive or an unknown medium sets the critical code, while an unmapped
// letter leaves it at 0 and sets only the DOS error. Direct changes to the machine's settings are
// followed by apply() before the next DOS call.
struct drive_data {
    bool ok = false;
    int sectors_per_cluster = 0;
    int bytes_per_sector = 0;
    std::uint32_t clusters = 0;
    std::uint8_t media = 0;
};

drive_data query(int drive) {
    drive_data d;
    // Cleared first, so that a code found after the call was set by this call and not by an
    // earlier query.
    run_mode.critical_error_code = 0;
    d.ok = dos_get_drive_data(drive, d.sectors_per_cluster, d.bytes_per_sector, d.clusters, d.media);
    return d;
}

TEST(DosDrive, DriveDataAndCriticalErrors) {
    test_machine m;
    std::filesystem::create_directories(m.path("floppy"));
    write_bytes(m.path("yuf.img"), std::vector<std::uint8_t>(2464 * 256, 0xE5));
    // B: and D: share one host directory, so the media bytes compared below can't differ because
    // of its contents.
    machine().drive_path[1] = m.path("floppy").string();
    machine().drive_path[3] = m.path("floppy").string();
    m.apply();

    const drive_data empty = query(0);  // A: holds nothing
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(run_mode.critical_error_code, critical_not_ready);

    const drive_data hard = query(2);
    ASSERT_TRUE(hard.ok);
    EXPECT_EQ(hard.media, 0xF8);
    EXPECT_EQ(hard.bytes_per_sector, 512);
    EXPECT_GT(hard.clusters, 0u);
    // Widened to 64 bits before multiplying, so a product past 32 bits can't wrap round and pass
    // as a size below 2 GiB.
    EXPECT_LT(std::uint64_t{hard.clusters} * static_cast<std::uint64_t>(hard.sectors_per_cluster) * 512u,
              0x80000000u);

    const drive_data floppy_dir = query(1);  // a directory in a floppy drive
    ASSERT_TRUE(floppy_dir.ok);
    EXPECT_EQ(floppy_dir.media, 0xF9);
    EXPECT_EQ(query(3).media, 0xF9);          // a mapped drive is no hard disc

    const drive_data none = query(4);         // E: is not mapped
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(run_mode.critical_error_code, 0);
    EXPECT_EQ(dos_last_error(), dos_error::invalid_drive);

    // The image is 2464 * 256 = 630784 bytes of 0xE5, with no DOS boot sector at its start. A: now
    // holds a disc, so the error changes from not ready to unknown medium.
    m.map('A', "yuf.img");                    // a disc that is not a DOS disc
    EXPECT_FALSE(query(0).ok);
    EXPECT_EQ(run_mode.critical_error_code, critical_unknown_medium);
    // Its files cannot be reached either, and no prompt is shown.
    run_mode.critical_error_code = 0;
    EXPECT_FALSE(dos_exists("A:\\FILE.TXT"));
    EXPECT_EQ(run_mode.critical_error_code, critical_unknown_medium);
}

TEST(DosDrive, EmptyFloppyFailsFileCallsWithDriveNotReady) {
    test_machine m;
    run_mode.critical_error_code = 0;
    EXPECT_EQ(dos_open("A:\\MEMO.TXT", open_mode::read), -1);
    EXPECT_EQ(run_mode.critical_error_code, critical_not_ready);
    // A file call on an empty drive reports twice: the critical code and the DOS error are both
    // set, beside the -1.
    EXPECT_EQ(dos_last_error(), dos_error::not_ready);
    run_mode.critical_error_code = 0;
    EXPECT_FALSE(dos_change_dir("B:\\"));
    EXPECT_EQ(run_mode.critical_error_code, critical_not_ready);
}

TEST(DosDrive, FreeSpaceIsCappedAndFollowsTheFreeFigure) {
    test_machine m;
    std::uint32_t clusters = 0;
    int per_cluster = 0;
    int sector = 0;
    ASSERT_TRUE(dos_get_disk_free(2, clusters, per_cluster, sector));
    const std::uint64_t host_free = std::uint64_t{clusters} * static_cast<std::uint64_t>(per_cluster) *
                                    static_cast<std::uint64_t>(sector);
    EXPECT_GT(host_free, 0u);
    // The host's free space may be far larger, but what DOS is told stays below 2 GiB.
    EXPECT_LT(host_free, 0x80000000u);

    machine().free_limit[2] = 5000;
    m.apply();
    ASSERT_TRUE(dos_get_disk_free(2, clusters, per_cluster, sector));
    // 5000 / 512 gives 9 whole sectors, and 9 * 512 = 4608; the 392 bytes left over are dropped.
    EXPECT_EQ(std::uint64_t{clusters} * static_cast<std::uint64_t>(per_cluster) *
                  static_cast<std::uint64_t>(sector),
              4608u);  // whole sectors of the figure
    machine().free_limit[2] = 0;
    m.apply();
    ASSERT_TRUE(dos_get_disk_free(2, clusters, per_cluster, sector));
    // A figure of 0 means a full disc, not "no limit": the call still succeeds and reports no free
    // clusters.
    EXPECT_EQ(clusters, 0u);
}

TEST(DosDrive, ClockFollowsSourceDateEpoch) {
    test_machine m;
    ::setenv("SOURCE_DATE_EPOCH", "1057062896", 1);  // 2003-07-01 12:34:56 UTC
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    dos_get_date(year, month, day);
    dos_get_time(hour, minute, second);
    ::unsetenv("SOURCE_DATE_EPOCH");
    EXPECT_EQ(year, 2003);
    EXPECT_EQ(month, 7);
    EXPECT_EQ(day, 1);
    EXPECT_EQ(hour, 12);
    EXPECT_EQ(minute, 34);
    EXPECT_EQ(second, 56);
    // The variable is looked up again on each call. A date kept from the calls above would still
    // say 2003 and fail the bound.
    dos_get_date(year, month, day);
    EXPECT_GE(year, 2024);  // the host's clock again
}

}  // namespace
}  // namespace kov
