// A KOV directory onto a YUF disc (DOS2YUF).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "copy/copies.h"
#include "copy/copy_fixtures.h"
#include "copy/copy_support.h"
#include "frame/command_line.h"
#include "platform/dos/injected_faults.h"
#include "platform/media/bios_disk.h"
#include "platform/screen/console.h"
#include "platform/machine.h"
#include "ui/process_state.h"
#include "support/command_run.h"
#include "support/test_machine.h"
#include "ui/output_record.h"

namespace kov::testing {
namespace {

namespace fs = std::filesystem;

// Copies a KOV directory onto a YUF disc with D2Y and checks the exit code, the messages and the
// bytes left on the disc. A test adds entries to a kov_dir_file, writes the matching DOS files,
// saves the directory file beside them and mounts an image as drive B; this has to be done before
// the copy runs. Where one chosen sector must fail, a simulated BIOS disc and a direct call to
// copy_kov_to_yuf take the place of image and command line. Expected sector numbers rest on a
// directory in sectors 2 to 25 and file data from 26.
class CopyKovToYuf : public ::testing::Test {
protected:
    test_machine m;
    void SetUp() override { fs::create_directories(m.path("work")); }
    // Puts a disc without files in drive B. Its directory has 16 sectors on a 2464-sector image
    // and 14 otherwise, both fewer than the 24 of the directory file, so a copy that kept the
    // disc's own directory size would be noticed.
    void insert_blank(std::uint32_t image_sectors) {
        yuf_disc(image_sectors, image_sectors == 2464 ? 16 : 14).save(m.path("disc.img"));
        m.map('B', "disc.img");
    }
    std::vector<std::uint8_t> disc() const { return read_bytes(m.path("disc.img")); }
};

// One medium to fill. The image can be longer than the volume on it, so both sizes are given;
// free_sectors is what the volume has after sectors 0 to 25, for example 2464 - 26 = 2438.
struct take_over_case {
    std::uint32_t image_sectors;
    std::uint32_t volume_size;
    std::uint32_t free_sectors;
};

class CopyKovToYufLabel : public CopyKovToYuf, public ::testing::WithParamInterface<take_over_case> {};

TEST_P(CopyKovToYufLabel, TakesOverTheDirectoryFileLabel) {
    const take_over_case c = GetParam();
    kov_dir_file source(24);
    const entry_bytes whole = source.add("WHOLE", 0xE971, c.free_sectors, 7);  // fills the disc exactly
    write_bytes(m.path("work/WHOLE"), pattern(std::size_t{c.free_sectors} * 256, 7));
    source.add("ONEMORE", 0xE971, 1);
    write_bytes(m.path("work/ONEMORE"), pattern(256, 8));
    source.save(m.path("work"));
    insert_blank(c.image_sectors);

    const run_result r = run({"kov", "D2Y", "work", "B:"});
    EXPECT_EQ(r.code, 1);  // ONEMORE did not fit
    EXPECT_EQ(r.err, "There is not enough space on the YUF disc for this file.\n"
                     "\"ONEMORE\" needs 1 sector; the disc in drive B has 0 left.\nFiles not copied: 1 of 2.\n");
    EXPECT_NE(r.out.find("Source: DOS KOV subsystem in directory: work\nDestination: YUF disc in drive B:\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("DOS KOV directory to XR-YUF volume copy is complete.\nNumber of files copied is 1.\n"),
              std::string::npos);

    const std::vector<std::uint8_t> image = disc();
    // These label fields come from the directory file and not from the disc: the name, then the
    // directory's first sector and its length, which was 16 or 14 on the blank.
    EXPECT_EQ(std::string(image.begin() + 2, image.begin() + 8), "KOV_C ");
    EXPECT_EQ(load_be32(&image[8]), 2u);
    EXPECT_EQ(load_be32(&image[16]), 24u);
    EXPECT_EQ(load_be32(&image[32]), c.volume_size);  // stays that of the new volume
    const std::vector<entry_bytes> entries = disc_entries(image);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entry_start(entries[0]), 26u);
    // Bytes 12 to 15 hold the start sector, which the copy assigns anew. From byte 16 on, the
    // length, the time stamps and the rest have to arrive unchanged.
    EXPECT_TRUE(std::equal(entries[0].begin() + 16, entries[0].end(), whole.begin() + 16));
    EXPECT_EQ(disc_file(image, entries[0]), pattern(std::size_t{c.free_sectors} * 256, 7));
    // The directory sectors beyond those of the new volume hold empty entries.
    const entry_bytes empty = empty_entry();
    // Sector 25 is the last of the 24 directory sectors and lies past the blank's own directory,
    // which ended at sector 17 or 15. All 8 slots of 32 bytes in it are checked.
    for (std::uint32_t k = 0; k < 8; ++k) {
        EXPECT_TRUE(std::equal(empty.begin(), empty.end(), image.begin() + (25 * 256 + k * 32)));
    }
}

// On the second medium the image has 1280 sectors but the volume ends at 1056. Free space taken
// from the image would be 1280 - 26 = 1254 sectors instead of 1030, and ONEMORE would fit.
INSTANTIATE_TEST_SUITE_P(Media, CopyKovToYufLabel,
                         ::testing::Values(take_over_case{2464, 2464, 2438}, take_over_case{1280, 1056, 1030}));

TEST_F(CopyKovToYuf, FilesFollowEachOtherAndMissingOnesAreSkipped) {
    kov_dir_file source;
    std::vector<entry_bytes> copied;
    for (int i = 0; i < 8; ++i) {
        const std::string name = std::string("F") + char('0' + i);
        copied.push_back(source.add(name, 0xE961, 1, static_cast<std::uint8_t>(i)));
        write_bytes(m.path("work") / name, pattern(256, static_cast<std::uint8_t>(i)));
    }
    // LOST gets an entry but no DOS file. The purged entry after it is left out of the totals, so
    // F0 to F7, LOST and TEN make the 10 in the summary.
    source.add("LOST", 0xE971, 3);
    source.add_purged();
    copied.push_back(source.add("TEN", 0x0001, 10, 9));
    // Stores a DOS name that differs from the entry's own name, with the flag for a changed name.
    // The 0A is slot 10 in hex, after F0 to F7, LOST and the purged entry. The copy has to open
    // this file, not TEN.
    source.name_last("TEN_____._0A", 1);
    write_bytes(m.path("work/TEN_____._0A"), pattern(2400, 9));  // short within its last sector
    source.save(m.path("work"));
    insert_blank(2464);

    const run_result r = run({"kov", "D2Y", "work", "B:"});
    EXPECT_EQ(r.code, 1);  // a file was left out
    EXPECT_EQ(r.err, "File work\\LOST does not exist, copying the next file.\nFiles not copied: 1 of 10.\n");
    EXPECT_NE(r.out.find("File count = 9" + std::string(49, ' ') + "\nCopying file: TEN" + std::string(47, ' ') +
                         "\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("Number of files copied is 9.\n"), std::string::npos);

    const std::vector<std::uint8_t> image = disc();
    const std::vector<entry_bytes> entries = disc_entries(image);
    ASSERT_EQ(entries.size(), 9u);  // the 9th opened the second directory sector
    for (std::size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        // Start sectors run on without a gap: the 3 sectors of LOST are not reserved, so TEN
        // begins at 26 + 8 = 34.
        EXPECT_EQ(entry_start(entries[i]), 26 + i);
        EXPECT_TRUE(std::equal(entries[i].begin() + 16, entries[i].end(), copied[i].begin() + 16));
        EXPECT_TRUE(std::equal(entries[i].begin(), entries[i].begin() + 12, copied[i].begin()));
    }
    const std::vector<std::uint8_t> ten = disc_file(image, entries[8]);
    const std::vector<std::uint8_t> data = pattern(2400, 9);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), ten.begin()));
    // TEN claims 10 sectors, which is 2560 bytes, but its file has 2400. The copy has to fill the
    // other 160 bytes with 0xFF.
    EXPECT_TRUE(std::all_of(ten.begin() + 2400, ten.end(), [](std::uint8_t b) { return b == 0xFF; }));
}

TEST_F(CopyKovToYuf, WithoutDirectoryFileNothingIsWritten) {
    insert_blank(2464);
    const std::vector<std::uint8_t> before = disc();
    const run_result r = run({"kov", "D2Y", "work", "B:"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Cannot access work\\KOVYUF.DIR. The source directory must have this file.\n");
    EXPECT_EQ(disc(), before);
}

TEST_F(CopyKovToYuf, FailedWriteInAFileKeepsTheFilesBeforeIt) {
    kov_dir_file source;
    source.add("FIRST", 0xE971, 1);
    write_bytes(m.path("work/FIRST"), pattern(256, 1));
    source.add("SECOND", 0xE971, 40);  // sectors 27 to 66: runs of 5, 16, 16 and 3
    write_bytes(m.path("work/SECOND"), pattern(40 * 256, 2));
    source.add("THIRD", 0xE971, 1);
    write_bytes(m.path("work/THIRD"), pattern(256, 3));
    source.save(m.path("work"));

    bios_test_disc medium;
    medium.format_yuf(3);
    const medium_address bad = address_of(50);  // in the third run: the first two are written
    medium.fail(bad.cylinder, bad.head, bad.sector, 0x10);
    // The copy is called directly below and not through run, so the test sets batch mode and turns
    // the screen off itself.
    output.batch = true;
    console_set_screen(false);
    output_capture capture;
    EXPECT_EQ(copy_kov_to_yuf({"WORK\\", 1, 'B', output, {}}), operation_end::failed);
    // Sector 50 is 32 + 16 + 2, which gives cylinder 1, head 1 and the third sector, counted from
    // 1. THIRD is not copied either, since the copy stops at the failure.
    EXPECT_EQ(capture.err(), "Write to the destination YUF disc failed.\n\"SECOND\" was not copied: sector 50 "
                             "(cylinder 1, head 1, sector 3) cannot be written (CRC error).\nFiles not copied: 2 of 3.\n");
    EXPECT_NE(capture.out().find("Number of files copied is 1.\n"), std::string::npos) << capture.out();

    std::vector<std::uint8_t> image(2464 * 256);
    for (std::uint32_t n = 0; n < 2464; ++n) {
        const medium_address a = address_of(n);
        const std::vector<std::uint8_t>* data = medium.sector_data(a.cylinder, a.head, a.sector);
        ASSERT_NE(data, nullptr);
        std::copy(data->begin(), data->end(), image.begin() + n * 256);
    }
    const std::vector<entry_bytes> entries = disc_entries(image);
    // Two runs of SECOND did reach the disc, but no entry was recorded for it, so the broken file
    // is not listed.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entry_name(entries[0]), "FIRST     ");
    EXPECT_EQ(disc_file(image, entries[0]), pattern(256, 1));
}

// An image that D2Y fails on before its first file is copied is not saved:
// it keeps its old files. A failure after the first file keeps what was
// written, as the disc shows it.
TEST_F(CopyKovToYuf, AFailureBeforeTheFirstFileIsCopiedKeepsTheOldDisc) {
    yuf_disc old_disc(2464, 16);
    old_disc.add_file("KEEPME", 0xE971, 3, 42);
    old_disc.save(m.path("disc.img"));
    m.map('B', "disc.img");
    const std::vector<std::uint8_t> before = disc();

    // Files of several transfers: a read that fails after the first one is
    // an error, not the end of the file.
    kov_dir_file source;
    source.add("FIRST", 0xE971, 200);
    write_bytes(m.path("work/FIRST"), pattern(200 * 256, 1));
    source.add("SECOND", 0xE971, 200);
    write_bytes(m.path("work/SECOND"), pattern(200 * 256, 2));
    source.save(m.path("work"));
    // Taken from the copy's own transfer size, so the fault stays at the end of the first transfer
    // if that size changes.
    const auto one_transfer = static_cast<long>(copy_chunk_bytes());

    struct failure_case {
        const char* what;
        const char* file;  // whose reads fail
        long readable;     // bytes read before they do
        std::string message;
        std::size_t files_after;  // on the disc after the run; 0: the old disc
    };
    const failure_case cases[] = {
        {"the first file part-way", "work/FIRST", one_transfer,
         "Read from source file work\\FIRST failed.\nFiles not copied: 2 of 2.\n", 0},
        {"the first file at once", "work/FIRST", 0,
         "Read from source file work\\FIRST failed.\nFiles not copied: 2 of 2.\n", 0},
        // Its stored names are looked at before anything else is done.
        {"the directory file's directory", "work/KOVYUF.DIR", 300, "Cannot access work\\KOVYUF.DIR.\n", 0},
        {"the second file", "work/SECOND", one_transfer,
         "Read from source file work\\SECOND failed.\nFiles not copied: 1 of 2.\n", 1},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores the old disc, so no case sees what an earlier one wrote.
        write_bytes(m.path("disc.img"), before);
        injected_error_guard guard;
        inject_read_error(m.path(c.file).string(), c.readable);
        const run_result r = run({"kov", "D2Y", "work", "B:"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, c.message);
        if (c.files_after == 0) {
            EXPECT_EQ(disc(), before);
            continue;
        }
        const std::vector<std::uint8_t> image = disc();
        const std::vector<entry_bytes> entries = disc_entries(image);
        // The count is 1 and not 2: KEEPME is gone, because D2Y replaces the contents of the disc
        // and does not add to them.
        ASSERT_EQ(entries.size(), c.files_after);
        EXPECT_EQ(entry_name(entries[0]), "FIRST     ");
        EXPECT_EQ(disc_file(image, entries[0]), pattern(200 * 256, 1));
    }
}

}  // namespace
}  // namespace kov::testing
