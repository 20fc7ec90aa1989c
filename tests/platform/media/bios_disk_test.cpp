// The emulated BIOS disk service over what the machine's floppy drives hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "disc/yuf_sectors.h"
#include "platform/media/bios_disk.h"
#include "platform/machine.h"
#include "support/test_machine.h"

namespace kov::testing {
namespace {

namespace fs = std::filesystem;

// Sends sector reads, writes and track formats to the emulated BIOS and checks the status each
// medium answers with: no disc, a host directory, image files and a test double. The arguments run
// drive, head, cylinder, sector. The diskette vector points to the parameter table that sets the
// sector size of a request, so the fixture installs the YUF table before each test and clears the
// vector afterwards; a test may switch tables midway. The shared buffer of 512 bytes is large
// enough for both sizes in use.
class Bios : public ::testing::Test {
protected:
    test_machine m;
    std::vector<std::uint8_t> sector = std::vector<std::uint8_t>(512);
    void SetUp() override { set_diskette_vector(&sector_state.yuf_param_table); }
    void TearDown() override { set_diskette_vector(nullptr); }
};

TEST_F(Bios, EmptyDriveTimesOut) {
    EXPECT_EQ(bios_read_sector(0, 0, 0, 1, sector), bios_time_out);
    EXPECT_EQ(bios_format_track(1, 0, 0, 1, std::vector<std::uint8_t>{0, 0, 1, 1}), bios_time_out);
}

// The statuses differ by request: a read under the YUF table finds no sector, while a write or a
// format is answered as write-protected.
TEST_F(Bios, HostDirectoryIsADosDiscThatCannotBeWritten) {
    fs::create_directories(m.path("floppy"));
    m.map('A', "floppy");
    EXPECT_EQ(bios_read_sector(0, 0, 0, 1, sector), bios_sector_not_found);
    EXPECT_EQ(bios_write_sector(0, 0, 0, 1, sector), bios_write_protected);
    EXPECT_EQ(bios_format_track(0, 0, 0, 1, std::vector<std::uint8_t>{0, 0, 1, 1}), bios_write_protected);
}

TEST_F(Bios, FlatImageSectorsAnswerWithTheirLayout) {
    // 77 cylinders of 2 heads and 16 sectors make 2464 sectors of 256 bytes, so the last cylinder
    // is 76.
    std::vector<std::uint8_t> image(2464 * 256);
    // A cylinder holds 32 sectors, so logical 33 is the second sector of cylinder 1, at byte 33 *
    // 256 = 8448.
    image[(2 * 16 + 1) * 256] = 0x5A;  // logical 33: cylinder 1, head 0, sector 2
    write_bytes(m.path("disc.img"), image);
    m.map('A', "disc.img");
    ASSERT_EQ(bios_read_sector(0, 0, 1, 2, sector), bios_ok);
    EXPECT_EQ(sector[0], 0x5A);
    EXPECT_EQ(bios_read_sector(0, 0, 0, 0, sector), bios_sector_not_found);  // numbered from 1
    EXPECT_EQ(bios_read_sector(0, 0, 77, 1, sector), bios_no_address_mark);  // past the last cylinder
    // Sector 1 is there, but under this table the request is for another sector size than the
    // image has.
    set_diskette_vector(&bios_default_parameters);
    EXPECT_EQ(bios_read_sector(0, 0, 0, 1, sector), bios_sector_not_found);  // 512-byte requests
}

TEST_F(Bios, ReadOnlyImageRefusesWritesEvenToRoot) {
    // This smaller image has a sector 0, unlike the one of 2464 sectors, whose numbers start at 1.
    std::vector<std::uint8_t> image(1280 * 256, 0x11);
    write_bytes(m.path("locked.img"), image);
    // Root can open a file for writing whatever its mode, so a failed open cannot be what reports
    // the protection; the mode bits must.
    fs::permissions(m.path("locked.img"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    m.map('A', "locked.img");
    std::fill(sector.begin(), sector.end(), 0x22);
    EXPECT_EQ(bios_write_sector(0, 0, 0, 0, sector), bios_write_protected);
    EXPECT_EQ(bios_format_track(0, 0, 0, 1, std::vector<std::uint8_t>{0, 0, 0, 1}), bios_write_protected);
    ASSERT_EQ(bios_read_sector(0, 0, 0, 0, sector), bios_ok);
    EXPECT_EQ(sector[0], 0x11);
    EXPECT_EQ(machine_end_operation(), 0);
    // Compared only after the operation has ended, so that a write held back until then would show
    // as well.
    EXPECT_EQ(read_bytes(m.path("locked.img")), image);
}

TEST_F(Bios, DataErrorFromTheTestDouble) {
    bios_test_disc disc;
    disc.format_yuf(1);
    // The failure belongs to this one sector; its neighbour still reads well.
    disc.fail(0, 0, 0, bios_data_error);
    EXPECT_EQ(bios_read_sector(0, 0, 0, 0, sector), bios_data_error);
    EXPECT_EQ(bios_read_sector(0, 0, 0, 1, sector), bios_ok);
}

// The DOS media probe asks the same medium as the disk service: with a
// test double in the drive, the mapped image is never opened.
TEST_F(Bios, TestMediumIsWhatTheDosMediaProbeReads) {
    m.map('A', "absent.img");
    bios_test_disc dos_disc;
    dos_disc.format_dos(40, 2);
    std::vector<std::uint8_t>& boot = *dos_disc.sector_data(0, 0, 1);
    // The sector size is stored low byte first: 0x00, 0x02 is 0x0200, or 512. Byte 21 is the media
    // descriptor that the probe returns.
    boot[11] = 0x00;
    boot[12] = 0x02;  // 512 bytes a sector
    boot[21] = 0xFD;
    EXPECT_EQ(floppy_image_dos_media(0), 0xFD);
    {
        bios_test_disc yuf_disc;  // not installed through a scope: it installs itself
        yuf_disc.format_yuf(1);
        // The newer yuf_disc has taken the drive, and the scope puts dos_disc back in it. Locals
        // go in reverse order, so the scope ends before yuf_disc does.
        const test_medium_scope scope(dos_disc);
        EXPECT_EQ(floppy_image_dos_media(0), 0xFD);
        set_diskette_vector(&bios_default_parameters);
        EXPECT_EQ(bios_read_sector(0, 0, 0, 1, sector), bios_ok);  // the scope's medium, 512-byte sectors
        EXPECT_EQ(sector[21], 0xFD);
    }
    bios_test_disc yuf_disc;
    yuf_disc.format_yuf(1);
    // A YUF disc has no DOS media byte to report, which the probe answers with -1.
    EXPECT_EQ(floppy_image_dos_media(0), -1);
    EXPECT_EQ(machine_end_operation(), 0);
    EXPECT_FALSE(fs::exists(m.path("absent.img")));
}

}  // namespace
}  // namespace kov::testing
