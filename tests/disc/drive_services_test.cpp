// Drive checks and directory helpers: drive kinds on machines with two, one
// and no floppy drives, the status convention, drive_of_path, free_bytes,
// same_directory, and the BCD date and time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "disc/drive_services.h"
#include "platform/dos/dos.h"
#include "platform/dos/injected_faults.h"
#include "ui/process_state.h"
#include "support/test_machine.h"

namespace kov {
namespace {

using testing::test_machine;
using testing::write_bytes;

int kind_of(int drive) {
    selected_drive.drive_index = drive;  // as the drive prompt does before it asks
    return drive_kind(drive);
}

TEST(DriveKind, FollowsTheEquipmentListAndTheMedia) {
    test_machine m;
    std::filesystem::create_directories(m.path("e"));
    machine().drive_path[4] = m.path("e").string();
    struct row {
        int floppies;
        std::vector<int> kinds;  // A: .. F:
    };
    const std::vector<row> table = {
        {2, {1, 1, 3, 0, 2, 0}},
        {1, {1, 0, 3, 0, 2, 0}},
        {0, {0, 0, 3, 0, 2, 0}},
    };
    for (const row& r : table) {
        machine().floppies = r.floppies;
        m.apply();
        for (int drive = 0; drive < static_cast<int>(r.kinds.size()); ++drive) {
            EXPECT_EQ(kind_of(drive), r.kinds[static_cast<std::size_t>(drive)])
                << r.floppies << " floppies, drive " << static_cast<char>('A' + drive);
        }
        EXPECT_EQ(builtin_floppy_check(1), r.floppies == 2 ? 1 : 0);
        EXPECT_EQ(builtin_floppy_check(5), 2);
    }
}

TEST(DriveKind, AsksAboutTheDriveGivenNotTheLastOneChosen) {
    test_machine m;
    selected_drive.drive_index = 0;  // A: is empty: its drive data would fail
    EXPECT_EQ(drive_kind(2), hard_disc);
    const drive_check check = check_drive(2);  // what drive_kind(2) looked at
    EXPECT_EQ(check.state, drive_state::ok);
    EXPECT_EQ(check.media, 0xF8);
}

TEST(DriveStatus, CarriesTheCriticalErrorCode) {
    test_machine m;
    write_bytes(m.path("yuf.img"), std::vector<std::uint8_t>(2464 * 256, 0));
    int per_cluster = 0;
    int sector = 0;
    std::uint32_t clusters = 0;
    drive_check check = get_drive_data(0, per_cluster, sector, clusters);
    EXPECT_EQ(check.state, drive_state::no_disc);  // no disc in A:
    EXPECT_EQ(check.critical_error, 2);
    std::uint32_t available = 0;
    check = get_disk_free(0, available);
    EXPECT_EQ(check.state, drive_state::no_disc);
    EXPECT_EQ(check.critical_error, 2);
    selected_drive.drive_index = 0;
    EXPECT_EQ(check_drive(selected_drive.drive_index).state, drive_state::no_disc);

    m.map('B', "yuf.img");
    selected_drive.drive_index = 1;
    check = check_drive(selected_drive.drive_index);
    EXPECT_EQ(check.state, drive_state::not_dos);
    EXPECT_EQ(check.critical_error, 7);

    selected_drive.drive_index = 2;
    EXPECT_EQ(check_drive(selected_drive.drive_index).state, drive_state::ok);
    check = check_drive(2);
    EXPECT_EQ(check.state, drive_state::ok);
    EXPECT_EQ(check.media, 0xF8);
    check = get_drive_data(2, per_cluster, sector, clusters);
    EXPECT_EQ(check.media, 0xF8);
    EXPECT_TRUE(check.ok());
    EXPECT_EQ(check.critical_error, 0);
    EXPECT_EQ(sector, 512);
}

// A drive letter no drive answers to fails without a critical error.
TEST(DriveStatus, NoDriveWithoutACriticalError) {
    test_machine m;
    const drive_check check = check_drive(20);
    EXPECT_EQ(check.state, drive_state::no_drive);
    EXPECT_EQ(check.critical_error, 0);
    EXPECT_EQ(drive_kind(20), no_drive);
}

TEST(DriveOfPath, TakesTheLetterOrEntersThePath) {
    test_machine m;
    std::filesystem::create_directories(m.path("work"));
    std::string before;
    ASSERT_EQ(get_current_dir(2, before), 0);
    EXPECT_EQ(drive_of_path("Z:\\DATA"), 25);  // the drive is not touched
    EXPECT_EQ(drive_of_path("b:"), 1);
    EXPECT_EQ(drive_of_path("work\\"), 2);
    EXPECT_EQ(drive_of_path("work"), 2);
    EXPECT_EQ(drive_of_path("missing\\"), -1);
    std::string dir;
    ASSERT_EQ(get_current_dir(2, dir), 0);
    EXPECT_EQ(dir, before);  // put back after entering
}

TEST(DriveFreeBytes, IsClustersTimesClusterSizeAndLeavesTheDriveSelected) {
    test_machine m;
    std::filesystem::create_directories(m.path("e"));
    machine().drive_path[4] = m.path("e").string();
    machine().free_limit[4] = 100 * 4 * 512;
    m.apply();
    EXPECT_EQ(free_bytes(4), 100 * 4 * 512);
    EXPECT_EQ(get_current_drive(), 4);
    EXPECT_EQ(free_bytes(0), -1);  // no disc
    const std::int64_t host = free_bytes(2);
    EXPECT_GT(host, 0);
    EXPECT_LT(host, std::int64_t{0x80000000});
}

TEST(DriveSameDirectory, ComparesWhereTheNamesLead) {
    test_machine m;
    std::filesystem::create_directories(m.path("kov"));
    std::filesystem::create_directories(m.path("other"));
    std::filesystem::create_directories(m.path("floppy/w"));
    m.map('C', m.root());  // C:'s root is the test directory, and current
    m.map('A', "floppy");
    struct row {
        std::string first, second;
        directory_match result;
    };
    const std::vector<row> table = {
        {"c:\\kov\\", "C:\\KOV", directory_match::same},
        {"kov", "C:\\KOV\\", directory_match::same},
        {"C:\\KOV", "C:\\OTHER", directory_match::different},
        {"C:\\", "C:", directory_match::same},
        {"C:\\KOV", "A:\\W", directory_match::different},
        {"A:", "A:\\", directory_match::same},
        {"C:\\MISSING", "C:\\KOV", directory_match::first_not_entered},
        {"C:\\KOV", "B:\\", directory_match::second_not_entered},  // no disc in B:
    };
    for (const row& r : table) {
        EXPECT_EQ(same_directory(r.first, r.second), r.result) << r.first << " / " << r.second;
    }

    // A: against A:\ is the root against A:'s current directory.
    ASSERT_TRUE(dos_change_dir("A:\\W"));
    EXPECT_EQ(same_directory("A:", "A:\\"), directory_match::different);
    std::string dir;
    ASSERT_EQ(get_current_dir(0, dir), 0);
    EXPECT_EQ(dir, "w");  // A:'s own directory is current again
    EXPECT_EQ(get_current_drive(), start_place.start_drive);
}

TEST(DriveSameDirectory, ADirectoryThatCannotBeListedCannotBeEntered) {
    // Typed "KOV", "kov" is found only by listing the test root ("OTHER" is
    // found at once); a listing that breaks off finds nothing, which must not
    // read as "the same".
    test_machine m;
    std::filesystem::create_directories(m.path("kov"));
    std::filesystem::create_directories(m.path("OTHER"));
    m.map('C', m.root());
    struct row {
        std::string first, second;
        directory_match result;
    };
    const std::vector<row> table = {
        {"KOV", "c:\\OTHER", directory_match::first_not_entered},
        {"c:\\OTHER", "KOV\\", directory_match::second_not_entered},
        {"KOV", "KOV", directory_match::first_not_entered},
    };
    const injected_error_guard guard;
    for (const row& r : table) {
        inject_listing_error(m.root().string());
        EXPECT_EQ(same_directory(r.first, r.second), r.result) << r.first << " / " << r.second;
    }
    clear_injected_errors();
    EXPECT_EQ(same_directory("kov", "C:\\KOV"), directory_match::same);  // listed again
}

TEST(DriveSameDirectory, OneHostDirectoryUnderAnyNameIsTheSame) {
    // Different texts, one host directory: found by what the host says the
    // directory is, not by how it is spelt.
    test_machine m;
    std::filesystem::create_directories(m.path("kov/sub"));
    std::filesystem::create_directories(m.path("other"));
    std::filesystem::create_directory_symlink("kov", m.path("slink"));
    std::filesystem::create_directory_symlink("other", m.path("olink"));
    m.map('C', m.root());
    m.map('D', "kov");  // --drive D=<root>/kov
    struct row {
        std::string first, second;
        directory_match result;
    };
    const std::vector<row> table = {
        {"kov", "slink", directory_match::same},
        {"C:\\SLINK\\", "C:\\KOV", directory_match::same},
        {"D:\\", "C:\\KOV", directory_match::same},
        {"D:", "kov\\", directory_match::same},
        {"D:\\SUB", "C:\\SLINK\\SUB", directory_match::same},
        {"slink", "olink", directory_match::different},
        {"D:\\", "C:\\OTHER", directory_match::different},
        {"D:\\SUB", "C:\\KOV", directory_match::different},
    };
    for (const row& r : table) {
        EXPECT_EQ(same_directory(r.first, r.second), r.result) << r.first << " / " << r.second;
        EXPECT_EQ(get_current_drive(), start_place.start_drive);
    }
}

TEST(DriveBcd, DateAndTimeAsPackedDigits) {
    test_machine m;
    EXPECT_EQ(to_bcd(0), 0x00);
    EXPECT_EQ(to_bcd(7), 0x07);
    EXPECT_EQ(to_bcd(59), 0x59);
    EXPECT_EQ(to_bcd(99), 0x99);
    ::setenv("SOURCE_DATE_EPOCH", "1070544225", 1);  // 2003-12-04 13:23:45 UTC
    std::uint8_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    get_bcd_date(year, month, day);
    get_bcd_time(hour, minute, second);
    ::unsetenv("SOURCE_DATE_EPOCH");
    EXPECT_EQ(year, 0x03);
    EXPECT_EQ(month, 0x12);
    EXPECT_EQ(day, 0x04);
    EXPECT_EQ(hour, 0x13);
    EXPECT_EQ(minute, 0x23);
    EXPECT_EQ(second, 0x45);
}

}  // namespace
}  // namespace kov
