// A whole YUF disc into a KOV directory (YUF2DOS).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "copy/copies.h"
#include "copy/copy_fixtures.h"
#include "frame/command_line.h"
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

// Copies whole YUF discs into a KOV directory with Y2D and compares the DOS files, the entries in
// KOVYUF.DIR and the messages with the source disc. A test usually builds a yuf_disc in memory and
// inserts it, which saves an image and mounts it as drive A, before it starts the command; the
// disc in memory then supplies the expected bytes. SetUp gives drive C ample free space, and one
// test lowers it to make the copy run out. Runs that stop part-way must still leave a directory
// file that lists the files copied before the stop.
class CopyYufToKov : public ::testing::Test {
protected:
    test_machine m;
    void SetUp() override {
        machine().free_limit[2] = 10'000'000;  // a 24-sector KOVYUF.DIR on C:
        fs::create_directories(m.path("work"));
    }
    // Saves the disc and then maps the image to drive A. Files have to be added before this call,
    // as the copy reads the saved image and not the object.
    void insert(const yuf_disc& disc) {
        disc.save(m.path("disc.img"));
        m.map('A', "disc.img");
    }
};

TEST_F(CopyYufToKov, EveryFileBecomesOneDosFileAndOneEntry) {
    yuf_disc disc;
    const entry_bytes a = disc.add_file("ALPHA", 0xE971, 3, 1);
    const entry_bytes b = disc.add_file("beta file", 0x0001, 120, 2);  // more than one transfer
    const entry_bytes z = disc.add_file("ZERO", 0xEA0A, 0, 3);
    const entry_bytes c = disc.add_file("LONGNAME10", 0xE961, 1, 4);
    insert(disc);

    const run_result r = run({"kov", "Y2D", "A:", "work"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Opening/creating file KOVYUF.DIR \n"), std::string::npos);
    EXPECT_NE(r.out.find("File count = 2 \nCopying file: \"beta file \"\n"), std::string::npos);
    EXPECT_NE(r.out.find("YUF volume to DOS KOV directory copy is complete.\nNumber of files copied is 4.\n"),
              std::string::npos);

    const kov_listing listing(m.path("work"));
    const std::vector<entry_bytes> entries = listing.entries();
    ASSERT_EQ(entries.size(), 4u);
    const entry_bytes sources[] = {a, b, z, c};
    // DOS names are upper case with a blank turned into an underscore, and the characters from the
    // ninth on become the extension: "beta file" gives BETA_FIL.E.
    const char* dos_names[] = {"ALPHA", "BETA_FIL.E", "ZERO", "LONGNAME.10"};
    // Starts are counted as if the files lay on a disc whose data begins at sector 26, wherever
    // they were on the source: 26 + 3 = 29, then 29 + 120 = 149.
    const std::uint32_t starts[] = {26, 29, 149, 149};  // a zero-length file shares its start
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(dos_names[i]);
        const entry_bytes& e = entries[i];
        EXPECT_EQ(entry_name(e), entry_name(sources[i]));
        EXPECT_EQ(entry_type(e), entry_type(sources[i]));
        EXPECT_EQ(entry_start(e), starts[i]);
        EXPECT_EQ(entry_length(e), entry_length(sources[i]));
        EXPECT_TRUE(std::equal(e.begin() + 26, e.end(), sources[i].begin() + 26));  // volume, implementation
        EXPECT_FALSE(std::equal(e.begin() + 20, e.begin() + 26, sources[i].begin() + 20));  // restamped
        EXPECT_EQ(listing.record_name(static_cast<std::uint32_t>(i)), dos_names[i]);
        // Flag 0 marks a name that was free; the generated names of a second copy carry 1.
        EXPECT_EQ(listing.record_flag(static_cast<std::uint32_t>(i)), 0);
        const fs::path file = m.path("work") / dos_names[i];
        EXPECT_EQ(read_bytes(file), disc_file(disc.image, sources[i]));
        EXPECT_TRUE(host_readonly(file));
    }
    EXPECT_TRUE(host_readonly(m.path("work/KOVYUF.DIR")));
}

TEST_F(CopyYufToKov, EndMarkerFirstCreatesAnEmptyDirectoryFile) {
    // A disc without files is not an error: the directory file is still created and the run
    // returns 0.
    insert(yuf_disc{});
    const run_result r = run({"kov", "Y2D", "A:", "work"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Number of files copied is 0.\n"), std::string::npos);
    ASSERT_TRUE(fs::exists(m.path("work/KOVYUF.DIR")));
    EXPECT_TRUE(kov_listing(m.path("work")).entries().empty());
}

TEST_F(CopyYufToKov, PurgedEntriesTakeNoSlotAndAFullDirectoryIsCopiedToItsLastSlot) {
    // One directory sector, every slot used: no end marker.
    yuf_disc disc(2464, 1);
    disc.add_purged();
    const entry_bytes first = disc.add_file("ONE", 0xE971, 2, 1);
    disc.add_purged();
    // Three slots are used above and five here, which fills the 8 of the single sector, so the
    // scan has to stop at the directory's size.
    for (std::uint8_t i = 0; i < 5; ++i) { disc.add_file(std::string("F") + char('0' + i), 0xE971, 1, i); }
    insert(disc);

    const run_result r = run({"kov", "Y2D", "A:", "work", "/Q"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.find("Number of files"), std::string::npos);  // quiet
    const std::vector<entry_bytes> entries = kov_listing(m.path("work")).entries();
    ASSERT_EQ(entries.size(), 6u);  // the partly filled last sector was written
    EXPECT_EQ(entry_name(entries[0]), entry_name(first));
    EXPECT_EQ(entry_start(entries[0]), 26u);
    EXPECT_EQ(entry_name(entries[5]), "F4        ");
    // ONE takes sectors 26 and 27 and F0 to F4 one each from 28, so F4 is at 32. The purged
    // entries leave no gap.
    EXPECT_EQ(entry_start(entries[5]), 32u);
    EXPECT_FALSE(fs::exists(m.path("work/GONE")));
}

TEST_F(CopyYufToKov, SecondCopyStoresGeneratedNames) {
    yuf_disc disc;
    const entry_bytes abc = disc.add_file("ABC", 0xE971, 2, 1);
    const entry_bytes text = disc.add_file("NOTES", 0x0001, 1, 2);
    insert(disc);
    // The first copy takes slots 0 and 1, so the next run finds both names in use and builds new
    // ones from slots 2 and 3.
    ASSERT_EQ(run({"kov", "Y2D", "A:", "work"}).code, 0);

    const run_result r = run({"kov", "Y2D", "A:", "work"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("File ABC already exists. Name changed to ABC_____._02.\n"), std::string::npos);
    EXPECT_NE(r.out.find("File NOTES already exists. Name changed to NOTES___._03.\n"), std::string::npos);

    const kov_listing listing(m.path("work"));
    ASSERT_EQ(listing.entries().size(), 4u);
    EXPECT_EQ(listing.record_name(2), "ABC_____._02");
    EXPECT_EQ(listing.record_flag(2), 1);
    EXPECT_EQ(listing.record_name(3), "NOTES___._03");
    EXPECT_EQ(listing.record_flag(3), 1);
    EXPECT_EQ(read_bytes(m.path("work/ABC_____._02")), disc_file(disc.image, abc));
    EXPECT_EQ(read_bytes(m.path("work/NOTES___._03")), disc_file(disc.image, text));
    EXPECT_EQ(read_bytes(m.path("work/ABC")), disc_file(disc.image, abc));  // the first copy is untouched
}

TEST_F(CopyYufToKov, FullKovDirectoryKeepsTheFilesCopiedSoFar) {
    // A destination with 16 slots of which 14 are live.
    kov_dir_file existing(2);
    // Two directory sectors of 8 slots make 16. These entries have length 0 and get no DOS files.
    // NEW1 and NEW2 then take slots 14 and 15, and NEW3 finds none.
    for (int i = 0; i < 14; ++i) { existing.add(std::string("OLD") + char('A' + i), 0xE971, 0); }
    existing.save(m.path("work"));
    yuf_disc disc;
    disc.add_file("NEW1", 0xE971, 1, 1);
    disc.add_file("NEW2", 0xE971, 1, 2);
    disc.add_file("NEW3", 0xE971, 1, 3);
    insert(disc);

    const run_result r = run({"kov", "Y2D", "A:", "work"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "The destination KOV directory file is full!\nFiles not copied: 1 of 3.\n");
    EXPECT_NE(r.out.find("Number of files copied is 2.\n"), std::string::npos);
    const std::vector<entry_bytes> entries = kov_listing(m.path("work")).entries();
    ASSERT_EQ(entries.size(), 16u);
    EXPECT_EQ(entry_name(entries[15]), "NEW2      ");
    EXPECT_TRUE(fs::exists(m.path("work/NEW2")));
    EXPECT_FALSE(fs::exists(m.path("work/NEW3")));
}

TEST_F(CopyYufToKov, StoppedRunStillRecordsEveryFileItCounted) {
    // Room for KOVYUF.DIR and the first file, not for the second.
    machine().free_limit[2] = 9000;
    yuf_disc disc;
    const entry_bytes small = disc.add_file("SMALL", 0xE971, 2, 1);
    disc.add_file("LARGE", 0xE971, 40, 2);
    disc.add_file("AFTER", 0xE971, 1, 3);
    insert(disc);

    const run_result r = run({"kov", "Y2D", "A:", "work"});
    EXPECT_EQ(r.code, 1);
    // AFTER would need just 256 bytes, but the copy stops at the file it cannot create, so two
    // files count as not copied.
    EXPECT_EQ(r.err, "There is not enough disc space left.\nDrive C: has 8704 bytes free, 10240 are needed.\n"
                     "Cannot create file: work\\LARGE.\nFiles not copied: 2 of 3.\n");
    EXPECT_NE(r.out.find("Number of files copied is 1.\n"), std::string::npos);
    const std::vector<entry_bytes> entries = kov_listing(m.path("work")).entries();
    // SMALL must be listed although the run broke off, or its DOS file would exist without an
    // entry that leads to it.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entry_name(entries[0]), entry_name(small));
    EXPECT_EQ(read_bytes(m.path("work/SMALL")), disc_file(disc.image, small));
    EXPECT_FALSE(fs::exists(m.path("work/LARGE")));
    EXPECT_TRUE(host_readonly(m.path("work/KOVYUF.DIR")));
}

TEST_F(CopyYufToKov, BadSectorInAFileDeletesItAndKeepsTheFilesBefore) {
    yuf_disc disc;
    const entry_bytes first = disc.add_file("FIRST", 0xE971, 2, 1);
    const entry_bytes broken = disc.add_file("BROKEN", 0xE971, 150, 2);
    disc.add_file("LAST", 0xE971, 1, 3);
    bios_test_disc medium;
    medium.format_yuf(3);
    // Puts the image onto the simulated disc in logical sector order, over the sectors that
    // formatting made.
    for (std::uint32_t n = 0; n < 2464; ++n) {
        const medium_address a = address_of(n);
        std::vector<std::uint8_t>* data = medium.sector_data(a.cylinder, a.head, a.sector);
        ASSERT_NE(data, nullptr);
        std::copy_n(disc.image.begin() + n * 256, 256, data->begin());
    }
    // The source directory ends at sector 17, so FIRST has 18 and 19 and BROKEN starts at 20. The
    // bad sector is 20 + 120 = 140, which is cylinder 4, head 0 and sector 13 counted from 1.
    const medium_address bad = address_of(entry_start(broken) + 120);  // in its second transfer
    medium.fail(bad.cylinder, bad.head, bad.sector, 0x10);

    output.batch = true;
    console_set_screen(false);
    output_capture capture;
    EXPECT_EQ(copy_yuf_to_kov({0, 'A', "work\\", output, {}}), operation_end::failed);
    EXPECT_EQ(capture.err(), "Read of source YUF disc failed.\n\"BROKEN\" was not copied: sector 140 (cylinder 4, "
                             "head 0, sector 13) cannot be read (CRC error); its partial copy was deleted and the "
                             "copy stopped there.\nFiles not copied: 2 of 3.\n");
    EXPECT_NE(capture.out().find("Number of files copied is 1.\n"), std::string::npos) << capture.out();

    const std::vector<entry_bytes> entries = kov_listing(m.path("work")).entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entry_name(entries[0]), entry_name(first));
    EXPECT_EQ(read_bytes(m.path("work/FIRST")), disc_file(disc.image, first));
    // When sector 140 fails, the first transfer of BROKEN has already been copied, so the partial
    // file has to be deleted.
    EXPECT_FALSE(fs::exists(m.path("work/BROKEN")));
    EXPECT_FALSE(fs::exists(m.path("work/LAST")));
}

}  // namespace
}  // namespace kov::testing
