// KOVYUF.DIR: creation, the append slot, the append protocol, files at rest.
#include "subsystem/kov_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/statvfs.h>

#include "disc/drive_services.h"
#include "platform/screen/console.h"
#include "platform/machine.h"
#include "ui/process_state.h"
#include "support/test_machine.h"
#include "support/yuf_image.h"
#include "volume/yuf_volume.h"
#include "ui/output_record.h"

namespace kov {
namespace {

using testing::read_bytes;
using testing::test_machine;
using testing::write_bytes;

// Drives are numbered from 0 for A:, so C: is 2. The same number indexes free_limit here and is
// passed to free_bytes and host_free_bytes below.
constexpr std::size_t drive_c = 2;

// Multi-byte fields in the directory file are big-endian, so the tests go through these two
// helpers and never copy host integers. Neither checks that four bytes remain at the offset.
void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) { testing::store_be32(&bytes[at], value); }
std::uint32_t get32(const std::vector<std::uint8_t>& bytes, std::size_t at) { return testing::load_be32(&bytes[at]); }

// A directory file written by hand: label, spare sector, `length` sectors of
// template entries, length / 2 sectors of empty name records.
struct directory_image {
    // Sectors really present in the image. The label can claim another number when claimed_length
    // is given.
    std::uint32_t length;
    std::vector<std::uint8_t> bytes;

    // The length / 2 name sectors follow from the record sizes: a 256-byte sector holds 8 entries
    // of 32 bytes but 16 name records of 16 bytes. A 12-sector directory thus has 96 slots and 6
    // name sectors, 20 sectors in all with the label and the spare one.
    explicit directory_image(std::uint32_t dir_length, std::uint32_t claimed_length = 0)
        : length(dir_length), bytes(testing::volume_image({.dir_length = dir_length}, dir_length / 2)) {
        // Bytes 16-19 of the label hold the directory length. Overwriting them changes only the
        // claim, not the size of the file, which is how a label that disagrees with its file is
        // made.
        if (claimed_length != 0) { put32(bytes, 16, claimed_length); }
    }
    // Slot 0 follows the label and the spare sector at byte 512; slot 10 is at 512 + 320 = 832.
    static std::size_t entry_offset(std::uint32_t slot) { return 2 * 256 + 32 * std::size_t{slot}; }
    // Each entry gets the name FILE, as these tests tell entries apart by slot, type, start and
    // length. The slot must be below 8 * length: nothing here stops a higher one from overwriting
    // the name records or running past the image.
    void set(std::uint32_t slot, std::uint16_t type, std::uint32_t start, std::uint32_t sectors) {
        const testing::entry_bytes e = testing::image_entry("FILE", type, start, sectors);
        std::copy(e.begin(), e.end(), bytes.begin() + static_cast<long>(entry_offset(slot)));
    }
};

// Googletest builds a new fixture object for each test, so a directory file or a free-space limit
// set by one test does not reach the next.
class KovDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(machine_.path("WORK"));
    }
    void install(const directory_image& image) {
        std::filesystem::remove(dir_file());  // it is read-only at rest
        write_bytes(dir_file(), image.bytes);
    }
    [[nodiscard]] std::filesystem::path dir_file() const { return machine_.path("WORK/KOVYUF.DIR"); }
    // Caps what drive C: reports as free. The limit is stored first and then handed on by apply(),
    // so the order matters.
    void set_free(std::uint64_t bytes) {
        machine().free_limit[drive_c] = bytes;
        machine_.apply();
    }
    test_machine machine_;
    // The trailing backslash belongs to the argument: the file name is joined straight on, giving
    // WORK\KOVYUF.DIR.
    const std::string work_dir = "WORK\\";
};

struct slot_case {
    const char* what;
    std::vector<std::uint32_t> live;    // slots holding live files
    std::vector<std::uint32_t> purged;  // slots holding purged entries
    std::uint32_t append_slot;
    std::uint32_t next_address;
};

// Purged entries after the last live one give up both their slots and their addresses, while a
// purged entry with a live one after it keeps its place. With slots 0 and 2 live and 1 purged, the
// next slot is 3 and the next address 26 + 3 * 10 = 56.
TEST_F(KovDirectory, FindsTheAppendSlot) {
    // 24-sector directory: data addresses start at 26. File in slot s: start 26 + 10 s, 10 sectors.
    const std::vector<slot_case> cases = {
        {"empty", {}, {}, 0, 26},
        {"tail purges reused", {0, 1}, {2, 3}, 2, 46},
        {"purged between live kept", {0, 2}, {1}, 3, 56},
        {"only purged", {}, {0, 1}, 0, 26},
    };
    for (const auto& c : cases) {
        directory_image image(24);
        for (auto s : c.live) { image.set(s, type_bin, 26 + 10 * s, 10); }
        for (auto s : c.purged) { image.set(s, type_purged, 26 + 10 * s, 10); }
        install(image);
        // Declared inside the loop so that the directory is closed before the next round replaces
        // its file.
        kov_directory dir;
        ASSERT_EQ(kov_open_directory(dir, work_dir), 0) << c.what;
        ASSERT_EQ(kov_find_append_slot(dir), 0) << c.what;
        EXPECT_EQ(dir.append_slot, c.append_slot) << c.what;
        EXPECT_EQ(dir.next_data_address, c.next_address) << c.what;
        // Eight slots share a sector and the first directory sector is number 2. The remaining
        // count includes the sector that holds the append slot, so slot 3 gives sector 2 and still
        // 24 remaining.
        EXPECT_EQ(dir.current_sector, 2 + c.append_slot / 8) << c.what;
        EXPECT_EQ(dir.remaining_sectors, 24 - c.append_slot / 8) << c.what;
        // Searching only reads, so a directory closed at this point has no sector to write back.
        EXPECT_TRUE(dir.buffer_clean);
    }
}

// An entry of no sectors is still a live file. Slot 0 covers addresses 14 to 18, slot 1 starts at
// 19 and adds nothing, so the next file also starts at 19 but takes slot 2. Judging by addresses
// alone would hand out slot 1 again.
TEST_F(KovDirectory, ZeroLengthTailEntryKeepsItsSlot) {
    directory_image image(12);
    image.set(0, type_bin, 14, 5);
    image.set(1, type_ascii, 19, 0);
    install(image);
    kov_directory dir;
    ASSERT_EQ(kov_open_directory(dir, work_dir), 0);
    ASSERT_EQ(kov_find_append_slot(dir), 0);
    EXPECT_EQ(dir.append_slot, 2u);
    EXPECT_EQ(dir.next_data_address, 19u);
}

// Directories whose slots run out: one of 12 sectors (96 slots), and a foreign
// one whose label claims 1000 sectors, where appends stop at slot 4096.
struct full_directory_case {
    const char* what;
    std::uint32_t sectors;         // directory sectors in the file
    std::uint32_t claimed;         // what its label says, 0 the same
    std::uint16_t label_length;    // dir_length as opened
    std::uint32_t first_start;     // the start of slot 0's file
    std::uint32_t slots;           // the slots appends can take
};

// Slots are 8 per sector and data starts after the label, the spare sector and the claimed length:
// 12 * 8 = 96 and 2 + 12 = 14, or 2 + 1000 = 1002. The foreign file has 520 real sectors, more
// than the 512 that hold 4096 slots, so its walk meets the slot limit before the end of the file.
constexpr full_directory_case full_directory_cases[] = {
    {"twelve sectors", 12, 0, 12, 14, 96},
    {"a foreign label of 1000 sectors", 520, 1000, 1000, 1002, 4096},
};

TEST_F(KovDirectory, FullDirectoryIsRefused) {
    for (const full_directory_case& c : full_directory_cases) {
        SCOPED_TRACE(c.what);
        directory_image image(c.sectors, c.claimed);
        // Every slot that can be taken gets a live one-sector file, so the search finds neither an
        // end marker nor a purged tail to reuse.
        for (std::uint32_t s = 0; s < c.slots; ++s) { image.set(s, type_data, c.first_start + s, 1); }
        install(image);
        output_capture capture;
        output.batch = true;
        kov_directory dir;
        // A full directory still opens; only the search for an append slot refuses it. That leaves
        // a full directory readable.
        ASSERT_EQ(kov_open_directory(dir, work_dir), 0);
        // The label's length is kept as claimed, 1000 for the foreign one, even though appends
        // stop far below it.
        EXPECT_EQ(dir.dir_length, c.label_length);
        EXPECT_EQ(kov_find_append_slot(dir), -1);
        EXPECT_NE(capture.err().find("The destination KOV directory file is full!\n"), std::string::npos);
    }
}

// The last free slot: with an end marker after it in the twelve-sector one,
// it takes one more entry; below slot 4096 of the foreign one, two more
// (the limit, not an end marker, ends those). Then the directory is full.
TEST_F(KovDirectory, LastFreeSlotsTakeTheirEntriesThenTheDirectoryIsFull) {
    struct last_slot_case {
        full_directory_case directory;
        std::uint32_t filled;        // slots taken before
        std::uint16_t type;          // of the appended entries
        std::uint32_t entry_sectors;
        std::uint32_t appends;
    };
    // Slot 95 is the last of 96. Slots 4094 and 4095 are the last two below the limit, and the
    // sector after them is present in the file, so only the limit can end the run.
    const last_slot_case cases[] = {
        {full_directory_cases[0], 95, 0xEA3E, 3, 1},  // TEXT
        {full_directory_cases[1], 4094, 0x0001, 1, 2},
    };
    for (const last_slot_case& c : cases) {
        SCOPED_TRACE(c.directory.what);
        directory_image image(c.directory.sectors, c.directory.claimed);
        for (std::uint32_t s = 0; s < c.filled; ++s) { image.set(s, type_data, c.directory.first_start + s, 1); }
        install(image);
        {
            kov_directory dir;
            ASSERT_EQ(kov_open_directory(dir, work_dir), 0);
            ASSERT_EQ(kov_find_append_slot(dir), 0);
            EXPECT_EQ(dir.append_slot, c.filled);
            // Slot 95 lies in the twelfth and last sector. Slot 4094 lies in the 512th, which also
            // counts as the last although the label claims 1000: the count runs to the slot limit,
            // not to the claimed length.
            EXPECT_EQ(dir.remaining_sectors, 1u);
            // The start is given as 0 because the append fills in the real address; the check on
            // the file below would fail if the entry's own value were kept.
            const testing::entry_bytes entry = testing::image_entry("FILE", c.type, 0, c.entry_sectors);
            for (std::uint32_t n = 0; n < c.appends; ++n) {
                kov_append_entry(dir, entry);
                ASSERT_EQ(kov_commit_slot(dir, c.entry_sectors), 0);
            }
            EXPECT_EQ(dir.append_slot, c.filled + c.appends);
            EXPECT_EQ(dir.remaining_sectors, 0u);  // callers report the directory full here
        }
        // Read only after the block above has closed the directory, since appended entries may
        // wait in memory until then.
        const auto bytes = read_bytes(dir_file());
        const std::uint32_t last = c.filled + c.appends - 1;
        // The last entry is slot 95 in the first case and 4095 in the second. Their expected
        // starts are 14 + 95 = 109 and 1002 + 4094 + 1 = 5097.
        const std::size_t at = directory_image::entry_offset(last);
        EXPECT_EQ(bytes[at + 10], c.type >> 8);
        EXPECT_EQ(bytes[at + 11], c.type & 0xFF);
        // Each file starts where the one before it ends.
        EXPECT_EQ(get32(bytes, at + 12), c.directory.first_start + c.filled + (c.appends - 1) * c.entry_sectors);
        EXPECT_EQ(get32(bytes, at + 16), c.entry_sectors);

        output_capture capture;
        output.batch = true;
        // A fresh object has to find the directory full from the file alone, without the counters
        // the appending one kept.
        kov_directory again;
        ASSERT_EQ(kov_open_directory(again, work_dir), 0);
        EXPECT_EQ(kov_find_append_slot(again), -1);
    }
}

TEST_F(KovDirectory, AppendsWaitInMemoryAndAreAllWrittenAtClose) {
    install(directory_image(12));
    std::vector<std::uint8_t> before = read_bytes(dir_file());
    std::size_t table_at = 0;
    {
        kov_directory dir;
        ASSERT_EQ(kov_open_directory(dir, work_dir), 0);
        ASSERT_EQ(kov_find_append_slot(dir), 0);
        // Ten entries fill the first sector of eight slots and leave two in the next, so both a
        // full waiting sector and a partly filled buffer are covered.
        for (std::uint32_t i = 0; i < 10; ++i) {
            // A throwaway image serves only to build one 32-byte entry. Its start of 999 is meant
            // to be replaced by the next free address.
            directory_image source(12);
            source.set(0, type_bin, 999, i + 1);
            std::array<std::uint8_t, 32> entry{};
            std::copy_n(source.bytes.begin() + 2 * 256, 32, entry.begin());
            ASSERT_GT(dir.remaining_sectors, 0u);
            kov_append_entry(dir, entry);
            std::array<std::uint8_t, 16> record{};
            record[0] = static_cast<std::uint8_t>('A' + i);
            // The name is staged between the append and the commit, so that it belongs to the slot
            // the commit is about to close.
            kov_stage_name(dir, record);
            ASSERT_EQ(kov_commit_slot(dir, i + 1), 0);
            // Taken while the directory is open, as the object is gone when the names are checked:
            // sector 2 + 12 = 14 begins at byte 3584.
            table_at = std::size_t{dir.name_table_sector} * 256;
            // The eighth entry completes sector 2, 8 * 32 = 256 bytes, which moves from the buffer
            // to the staged sectors.
            if (i == 7) {
                // A full sector waits for the flush of the data it names:
                // the file holds nothing of the run yet, names included.
                EXPECT_EQ(read_bytes(dir_file()), before);
                EXPECT_EQ(dir.staged_sectors.size(), 1u);
            }
        }
        EXPECT_EQ(dir.recorded, 10u);
        // Slot 10 is next, in sector 2 + 10 / 8 = 3, and the buffer holds slots 8 and 9 unwritten.
        EXPECT_EQ(dir.current_sector, 3u);
        EXPECT_FALSE(dir.buffer_clean);
    }  // closing writes the partly filled sector
    const auto bytes = read_bytes(dir_file());
    ASSERT_EQ(bytes.size(), before.size());
    // Lengths grow by one from slot to slot, so the starts run 14, 15, 17, 20 and so on up to 59
    // for slot 9. A slip in the address sum shows at the first slot after it.
    std::uint32_t start = 14;
    for (std::uint32_t i = 0; i < 10; ++i) {
        const std::size_t at = directory_image::entry_offset(i);
        EXPECT_EQ(get32(bytes, at + 12), start) << "slot " << i;
        EXPECT_EQ(get32(bytes, at + 16), i + 1);
        EXPECT_LE(bytes[at + 21], 0x12) << "month is BCD";  // date stamped
        start += i + 1;
    }
    // Slot 10 shares its sector with slots 8 and 9, so writing that sector must carry the
    // untouched template entries along; they mark the end of the directory.
    EXPECT_EQ(bytes[directory_image::entry_offset(10) + 10], 0xFF);  // template after the run
    for (std::size_t k = 0; k < 10; ++k) { EXPECT_EQ(bytes[table_at + 16 * k], 'A' + k) << "name of slot " << k; }
    EXPECT_EQ(dos_get_readonly("WORK\\KOVYUF.DIR"), 1);
}

TEST_F(KovDirectory, AppendsFlushOnTheirOwnOnceTheirDataPassesTheBound) {
    install(directory_image(12));
    const auto before = read_bytes(dir_file());
    kov_directory dir;
    ASSERT_EQ(kov_open_directory(dir, work_dir), 0);
    ASSERT_EQ(kov_find_append_slot(dir), 0);
    // Rounds down to whole sectors. The test needs half the bound to be a whole number of sectors,
    // or the two commits together would fall short of it.
    const auto sectors_of = [](std::uint64_t bytes) { return static_cast<std::uint32_t>(bytes / 256); };
    // A file under the bound is held back.
    std::array<std::uint8_t, 32> entry{};
    // Any type other than the template's FF FF would do; byte 11 is what the checks below look
    // for.
    entry[10] = 0xE9;
    entry[11] = 0x71;
    kov_append_entry(dir, entry);
    // The entry's own length field is zero, so the amount counted towards the bound comes from the
    // commit's argument.
    ASSERT_EQ(kov_commit_slot(dir, sectors_of(kov_settle_bytes / 2)), 0);
    EXPECT_EQ(read_bytes(dir_file()), before);
    // The second brings the data to the bound: both entries are written.
    kov_append_entry(dir, entry);
    ASSERT_EQ(kov_commit_slot(dir, sectors_of(kov_settle_bytes / 2)), 0);
    // The directory is still open here, so what the file holds was written by the commit and not
    // by closing.
    const auto after = read_bytes(dir_file());
    EXPECT_EQ(after[directory_image::entry_offset(0) + 11], 0x71);
    EXPECT_EQ(after[directory_image::entry_offset(1) + 11], 0x71);
    // The count starts again from zero after a flush, and the buffer has nothing left for closing
    // to write.
    EXPECT_EQ(dir.unsettled_bytes, 0u);
    EXPECT_TRUE(dir.buffer_clean);
}

// Appending only prepares an entry; the commit makes it count. A caller whose copy fails can
// therefore just let the directory close, and the file keeps its old bytes and becomes read-only
// again.
TEST_F(KovDirectory, UncommittedEntryIsNotKept) {
    install(directory_image(12));
    const auto before = read_bytes(dir_file());
    {
        kov_directory dir;
        ASSERT_EQ(kov_open_directory(dir, work_dir), 0);
        ASSERT_EQ(kov_find_append_slot(dir), 0);
        std::array<std::uint8_t, 32> entry{};
        entry[10] = 0xE9;
        entry[11] = 0x71;
        kov_append_entry(dir, entry);
        // The file copy failed: no commit.
    }
    EXPECT_EQ(read_bytes(dir_file()), before);
    EXPECT_EQ(dos_get_readonly("WORK\\KOVYUF.DIR"), 1);
}

TEST_F(KovDirectory, CreatesTheFileByteForByte) {
    // 10 MiB is 10485760 / 256 = 40960 sectors.
    set_free(10u * 1024 * 1024);  // S = 40960: L = 24
    kov_directory dir;
    ASSERT_EQ(kov_open_directory(dir, work_dir), 0);
    EXPECT_TRUE(dir.created_now);
    EXPECT_EQ(dir.dir_start, 2);
    EXPECT_EQ(dir.dir_length, 24);
    // The name records start at sector 2 + 24 of this file. The next data address has the same
    // value for another reason: data addresses are counted on from the end of the directory.
    EXPECT_EQ(dir.name_table_sector, 26);
    EXPECT_EQ(dir.next_data_address, 26u);
    EXPECT_EQ(dir.path, "WORK\\KOVYUF.DIR");

    // 2 + 24 + 12 = 38 sectors of 256 bytes make 9728. All that is not set below, name records
    // included, must be zero.
    std::vector<std::uint8_t> expected(9728, 0);
    const std::vector<std::uint8_t> label_start = {0x80, 0x00, 'K', 'O', 'V', '_', 'C', ' ',
                                                   0, 0, 0, 2, 0x10, 0x00, 0, 0,
                                                   0, 0, 0, 24, 0x00, 0x01, 0, 0,
                                                   0, 0, 0, 1, 0, 0, 0, 1,
                                                   0x00, 0x00, 0x9F, 0xF4};  // 40960 - 12
    std::copy(label_start.begin(), label_start.end(), expected.begin());
    // 24 sectors of 8 slots, each a template entry: ten blanks for the name, type FF FF, and zeros
    // for the rest.
    for (std::size_t slot = 0; slot < 192; ++slot) {
        const std::size_t at = 512 + 32 * slot;
        std::fill_n(expected.begin() + static_cast<long>(at), 10, ' ');
        expected[at + 10] = 0xFF;
        expected[at + 11] = 0xFF;
    }
    auto actual = read_bytes(dir_file());
    ASSERT_EQ(actual.size(), expected.size());
    // The creation date (bytes 36-41) is the clock's: BCD, month 1-12.
    EXPECT_GE(actual[37], 0x01);
    EXPECT_LE(actual[37], 0x12);
    // The date differs from run to run, so it is blanked before the whole file is compared.
    std::fill_n(actual.begin() + 36, 6, 0);
    EXPECT_EQ(actual, expected);
}

TEST_F(KovDirectory, NewDirectoryLengthFollowsFreeSpace) {
    struct space_case {
        std::uint64_t free;
        std::uint16_t length;
    };
    for (const auto& c : {space_case{200000, 12}, space_case{1536u * 1024, 24}, space_case{300u * 1024, 14}}) {
        // An existing file would be opened with the length in its label, whatever the free space.
        // Removing a file that is not there is no error.
        std::filesystem::remove(dir_file());
        set_free(c.free);
        kov_directory dir;
        ASSERT_EQ(kov_open_directory(dir, work_dir), 0) << c.free;
        EXPECT_EQ(dir.dir_length, c.length) << c.free;
        // A length of 14 gives 2 + 14 + 7 = 23 sectors, or 5888 bytes.
        EXPECT_EQ(read_bytes(dir_file()).size(), (2u + c.length + c.length / 2u) * 256u);
    }
}

// Opening creates the file at once, so closing has to take it away again if no entry was
// committed; otherwise an abandoned operation would leave an empty directory behind.
TEST_F(KovDirectory, CreatedFileWithNothingRecordedIsDeleted) {
    {
        kov_directory dir;
        ASSERT_EQ(kov_open_directory(dir, work_dir), 0);
        ASSERT_TRUE(std::filesystem::exists(dir_file()));
    }
    EXPECT_FALSE(std::filesystem::exists(dir_file()));
}

// The counterpart of the test above: an empty directory that was there before the open is not
// deleted, even though nothing was recorded in it.
TEST_F(KovDirectory, ExistingFileIsLeftReadOnly) {
    install(directory_image(12));
    {
        kov_directory dir;
        ASSERT_EQ(kov_open_directory(dir, work_dir), 0);
        EXPECT_FALSE(dir.created_now);
    }
    EXPECT_TRUE(std::filesystem::exists(dir_file()));
    EXPECT_EQ(dos_get_readonly("WORK\\KOVYUF.DIR"), 1);
}

TEST_F(KovDirectory, TooLittleSpaceToCreate) {
    set_free(5000);
    output_capture capture;
    output.batch = true;
    kov_directory dir;
    EXPECT_EQ(kov_open_directory(dir, work_dir), -1);
    // The free figure is 5000 rounded down to a multiple of 512; the need is 23 sectors of 256
    // bytes.
    EXPECT_EQ(capture.err(), "There is not enough disc space left.\nDrive C: has 4608 bytes free, 5888 are needed.\n");
    EXPECT_FALSE(std::filesystem::exists(dir_file()));
}

TEST_F(KovDirectory, UnusableFileIsReportedAndLeftAtRest) {
    output_capture capture;
    output.batch = true;
    // Too short to hold a label: kept as it is, read-only again.
    write_bytes(dir_file(), std::vector<std::uint8_t>(10, 0x80));
    // Set read-only first, so that the check after the failed open shows the attribute was put
    // back and not merely never there.
    ASSERT_EQ(dos_set_readonly("WORK\\KOVYUF.DIR", true), 0);
    {
        kov_directory dir;
        EXPECT_EQ(kov_open_directory(dir, work_dir), -1);
    }
    EXPECT_EQ(capture.err(),
              "Cannot access WORK\\KOVYUF.DIR.\n"
              "WORK\\KOVYUF.DIR is 10 bytes long: too short to hold the volume label of a directory file.\n");
    EXPECT_EQ(read_bytes(dir_file()).size(), 10u);
    EXPECT_EQ(dos_get_readonly("WORK\\KOVYUF.DIR"), 1);

    // A directory of that name cannot be opened as the file.
    std::filesystem::remove(dir_file());
    std::filesystem::create_directories(dir_file());
    // The capture gathers text across calls, so the first message is dropped before the second is
    // compared whole.
    capture.clear();
    kov_directory dir;
    EXPECT_EQ(kov_open_directory(dir, work_dir), -1);
    EXPECT_EQ(capture.err(), "Cannot access WORK\\KOVYUF.DIR.\n");
}

TEST_F(KovDirectory, ChecksFreeSpace) {
    set_free(100000);
    // DOS counts free space in whole clusters.
    const std::int64_t free = free_bytes(2);
    // The limit itself need not be a whole number of clusters, so the exact figure is read back
    // and the boundary is tested against that.
    ASSERT_LE(free, 100000);
    ASSERT_GT(free, 90000);
    output_capture capture;
    output.batch = true;
    const auto bytes = static_cast<std::uint32_t>(free);
    // A need equal to the free space is enough; one byte more is not.
    EXPECT_EQ(check_free_space("WORK\\", bytes), free_space::enough);
    EXPECT_EQ(capture.err(), "");
    EXPECT_EQ(check_free_space("WORK\\", bytes + 1), free_space::too_little);
    EXPECT_EQ(capture.err(), "There is not enough disc space left.\nDrive C: has " + std::to_string(free) + " bytes free, " +
                                 std::to_string(bytes + 1) + " are needed.\n");
    // Checking another directory's drive must leave the current drive where the program started.
    EXPECT_EQ(dos_get_current_drive(), start_place.start_drive);
}

TEST_F(KovDirectory, RoomBeyondTwoGibIsTheHostsFigureNotTheDosOne) {
    // Above 4294967295, so a size or a free figure cut to 32 bits anywhere on the way would show.
    constexpr std::uint64_t five_billion = 5'000'000'000;
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(machine_.root().c_str(), &fs), 0);
    // The limit can only lower what the host has, so the expected figure cannot be reached on a
    // fuller disc.
    if (std::uint64_t{fs.f_bavail} * fs.f_frsize < five_billion) { GTEST_SKIP() << "the host has less than 5 GB free"; }
    set_free(five_billion);
    // The DOS figure stops below 2 GiB, as the DOS services have it ...
    EXPECT_LE(free_bytes(2), std::int64_t{0x7FFFFFFF});
    EXPECT_EQ(host_free_bytes(2), static_cast<std::int64_t>(five_billion));
    // ... but a file of 4,000,000,000 bytes fits, and one of 5,000,000,001 does not.
    output_capture capture;
    output.batch = true;
    // Beyond the 2147483647 bytes the DOS figure can show, so this passes only if the check uses
    // the host's figure.
    EXPECT_EQ(check_free_space("WORK\\", 4'000'000'000), free_space::enough);
    EXPECT_EQ(check_free_space("WORK\\", five_billion), free_space::enough);
    EXPECT_EQ(capture.err(), "");
    EXPECT_EQ(check_free_space("WORK\\", five_billion + 1), free_space::too_little);
    EXPECT_EQ(capture.err(), "There is not enough disc space left.\nDrive C: has 5000000000 bytes free, 5000000001 are needed.\n");
}

TEST_F(KovDirectory, ShortForeignDirectoryReportsAReadError) {
    directory_image image(12, 300);  // claims 300 sectors, file ends after 20
    install(image);
    output_capture capture;
    output.batch = true;
    {
        kov_directory dir;
        ASSERT_EQ(kov_open_directory(dir, work_dir), 0);
        EXPECT_EQ(kov_find_append_slot(dir), 0);  // the end marker in slot 0 stops the walk
    }
    image.set(0, type_bin, 302, 1);
    // Now no slot of the 12 real sectors holds an end marker. The walk trusts the claimed 300
    // sectors and goes on until a read falls past the 20 the file has.
    for (std::uint32_t s = 1; s < 96; ++s) { image.set(s, type_bin, 302 + s, 1); }
    install(image);
    kov_directory again;
    ASSERT_EQ(kov_open_directory(again, work_dir), 0);
    // The result is the same -1 as for a full directory; the message tells the two apart.
    EXPECT_EQ(kov_find_append_slot(again), -1);
    EXPECT_NE(capture.err().find("An error has occurred while reading WORK\\KOVYUF.DIR.\n"), std::string::npos);
}

TEST_F(KovDirectory, WritableFileGuardRestoresReadOnly) {
    testing::write_text_file(machine_.path("WORK/DATA.BIN"), "x");
    ASSERT_EQ(dos_set_readonly("WORK\\DATA.BIN", true), 0);
    {
        // The guard makes the file writable for its own lifetime, and its destructor sets the
        // attribute again, so leaving the scope early restores it too.
        writable_file guard("WORK\\DATA.BIN");
        EXPECT_EQ(dos_get_readonly("WORK\\DATA.BIN"), 0);
    }
    EXPECT_EQ(dos_get_readonly("WORK\\DATA.BIN"), 1);
}

}  // namespace
}  // namespace kov
