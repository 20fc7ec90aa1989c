// Discs with sectors that cannot be read: an IMD image whose sector record is
// marked "data error" or "unavailable". A copy from such a disc keeps the
// files before the bad one with their entries, leaves no partial file and
// exits 1 with the program's message and the line naming the sector.
#include <gtest/gtest.h>

#include "faults/fault_support.h"

namespace kov::faults {
namespace {

class FaultBadSector : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(build_fixture(m));
        good_image = read_bytes(m.path("disc.imd"));
    }
    run_result copy_from_disc() {
        fs::remove_all(m.path("dst"));
        fs::create_directories(m.path("dst"));
        return run_kov(m, {"--drive", "A=disc.imd", "Y2D", "A:", "dst"});
    }
    testing::test_machine m;
    std::vector<std::uint8_t> good_image;
};

TEST_F(FaultBadSector, BadSectorInAFileKeepsTheFilesBeforeIt) {
    const tree files = snapshot(m.path("kov"));
    for (const std::uint8_t type : {record_data_error, record_deleted_data_error, record_unavailable}) {
        SCOPED_TRACE("record type " + std::to_string(type));
        auto image = good_image;
        ASSERT_TRUE(mark_sector(image, "<file 1 sector 100>", type));
        write_bytes(m.path("disc.imd"), image);
        const run_result r = copy_from_disc();
        EXPECT_EQ(r.code, 1) << r.out;
        // The file, the sector (beta's sector 100 is sector 174 of the disc)
        // and the BIOS's reason; then how many files the stopped copy left out.
        EXPECT_EQ(r.err, "Read of source YUF disc failed.\n"
                         "\"BETABIN\" was not copied: sector 174 (cylinder 5, head 0, sector 15) cannot be read "
                         "(CRC error); its partial copy was deleted and the copy stopped there.\n"
                         "Files not copied: 2 of 3.\n");
        expect_consistent(m.path("dst"), files);
        const auto entries = live_entries(m.path("dst/KOVYUF.DIR"));
        ASSERT_TRUE(entries.has_value());
        ASSERT_EQ(entries->size(), 1u);
        EXPECT_EQ((*entries)[0].name, "ALPHABIN  ");
        EXPECT_EQ(read_bytes(m.path("disc.imd")), image);  // a read leaves the image alone
    }
}

TEST_F(FaultBadSector, BadDirectorySectorCopiesNothing) {
    auto image = good_image;
    ASSERT_TRUE(mark_sector(image, "ALPHABIN  ", record_data_error));
    write_bytes(m.path("disc.imd"), image);
    const run_result r = copy_from_disc();
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(r.err, "An error has occurred while reading the YUF disc.\n");
    // The directory file made for this run is gone again, no data file came.
    EXPECT_TRUE(snapshot(m.path("dst")).empty()) << names_of(snapshot(m.path("dst")));
}

TEST_F(FaultBadSector, CatalogOfADiscWithABadDirectorySectorFails) {
    auto image = good_image;
    ASSERT_TRUE(mark_sector(image, "ALPHABIN  ", record_unavailable));
    write_bytes(m.path("disc.imd"), image);
    const run_result r = run_kov(m, {"--drive", "A=disc.imd", "YUFCAT", "A:"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(r.err, "A read error has occurred.\n"
                     "Sector 2 of the disc in drive A, in its directory, cannot be read: the disc is damaged.\n");
    EXPECT_EQ(r.out.find("ALPHABIN"), std::string::npos) << r.out;

    // The map is drawn all the same, of what could be read.
    const run_result mapped = run_kov(m, {"--map", "--drive", "A=disc.imd", "YUFCAT", "A:", "/Q"});
    EXPECT_EQ(mapped.code, 1) << mapped.out;
    EXPECT_EQ(mapped.err, r.err);
    EXPECT_TRUE(mapped.out.starts_with("\nDISC MAP: 2464 sectors, 154 tracks of 16 (3.5-inch double-sided)\n"
                                       "SECTOR  CYL HEAD  0123456789ABCDEF\n"
                                       "     0    0    0  #:!=============\n"
                                       "    16    0    1  ==========??????\n"))
        << mapped.out;
    EXPECT_TRUE(mapped.out.ends_with(", 1 unreadable, 2438 not known.\n"
                                     "Directory sector 2 could not be read: the files of slots 0-7 are not known.\n"))
        << mapped.out;
}

// A label (sector 0) whose record is a data error: the probe still finds
// the disc's layout, the catalog names the sector, the map draws the disc
// with what is not known as `?`, and the JSON document says the label is
// not known.
TEST_F(FaultBadSector, AnUnreadableLabelIsNamedAndTheDiscStillMapped) {
    auto image = good_image;
    ASSERT_TRUE(mark_sector(image, std::string_view("\x80\x00", 2), record_data_error));
    write_bytes(m.path("disc.imd"), image);
    const std::string err = "A read error has occurred.\n"
                            "Sector 0 of the disc in drive A, its label, cannot be read: the disc is damaged.\n";
    const run_result r = run_kov(m, {"--drive", "A=disc.imd", "YUFCAT", "A:"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.out, "");

    const run_result mapped = run_kov(m, {"--map", "--drive", "A=disc.imd", "YUFCAT", "A:", "/Q"});
    EXPECT_EQ(mapped.code, 1) << mapped.out;
    EXPECT_EQ(mapped.err, err);
    EXPECT_TRUE(mapped.out.starts_with("\nDISC MAP: 2464 sectors, 154 tracks of 16 (3.5-inch double-sided)\n"
                                       "SECTOR  CYL HEAD  0123456789ABCDEF\n"
                                       "     0    0    0  !???????????????\n"))
        << mapped.out;
    EXPECT_TRUE(mapped.out.ends_with(", 1 unreadable, 2463 not known.\n"
                                     "Sector 0, the label, could not be read: where the directory lies is not known.\n"))
        << mapped.out;

    const run_result json = run_kov(m, {"--json", "--drive", "A=disc.imd", "YUFCAT", "A:"});
    EXPECT_EQ(json.code, 1);
    EXPECT_EQ(json.err, err);
    EXPECT_NE(json.out.find("\"label\": null"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"entries\": []"), std::string::npos) << json.out;
}

// A listing of a disc with sectors that cannot be read ends with a line
// that says how many, on standard error; its exit code and its lines are
// those of the undamaged disc. A disc without such sectors gets no line.
TEST_F(FaultBadSector, TheListingOfADamagedDiscSaysHowManySectorsCannotBeRead) {
    const run_result good = run_kov(m, {"--drive", "A=disc.imd", "YUFCAT", "A:"});
    ASSERT_EQ(good.code, 0) << good.err;
    EXPECT_EQ(good.err, "");
    auto image = good_image;
    ASSERT_TRUE(mark_sector(image, "<file 1 sector 100>", record_data_error));
    ASSERT_TRUE(mark_sector(image, "<file 1 sector 101>", record_unavailable));
    write_bytes(m.path("disc.imd"), image);
    const run_result r = run_kov(m, {"--drive", "A=disc.imd", "YUFCAT", "A:"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, good.out);
    EXPECT_EQ(r.err, "2 sectors of the disc in drive A could not be read: --map shows which.\n");
    // The line belongs to the listing: a quiet run lists nothing and says nothing of it.
    const run_result quiet = run_kov(m, {"--drive", "A=disc.imd", "YUFCAT", "A:", "/Q"});
    EXPECT_EQ(quiet.code, 0);
    EXPECT_EQ(quiet.out + quiet.err, "");
    // The map and the JSON document tell the sectors themselves.
    const run_result mapped = run_kov(m, {"--map", "--drive", "A=disc.imd", "YUFCAT", "A:"});
    EXPECT_EQ(mapped.err, "");
    EXPECT_NE(mapped.out.find(", 2 unreadable"), std::string::npos) << mapped.out;
}

// With --salvage the copy passes over the file it cannot read whole, copies
// the files after it and fails, naming the file and its unreadable
// sectors; without it the copy stops at that file (the test above).
TEST_F(FaultBadSector, SalvageCopiesEveryReadableFileAndNamesTheOnesLeftOut) {
    const tree files = snapshot(m.path("kov"));
    auto image = good_image;
    for (const char* tag : {"<file 1 sector 100>", "<file 1 sector 101>", "<file 1 sector 150>"}) {
        ASSERT_TRUE(mark_sector(image, tag, record_data_error));
    }
    write_bytes(m.path("disc.imd"), image);
    fs::create_directories(m.path("dst"));
    const run_result r = run_kov(m, {"--salvage", "--drive", "A=disc.imd", "Y2D", "A:", "dst"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(r.err, "Read of source YUF disc failed.\n"
                     "\"BETABIN\" was not copied: sector 174 (cylinder 5, head 0, sector 15) cannot be read "
                     "(CRC error); its partial copy was deleted and the copy goes on with the next file.\n"
                     "Files left out, with the sectors that could not be read:\n"
                     "\"BETABIN\": sectors 174-175, 224\n"
                     "Files not copied: 1 of 3.\n");
    expect_consistent(m.path("dst"), files);
    const auto entries = live_entries(m.path("dst/KOVYUF.DIR"));
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].name, "ALPHABIN  ");
    EXPECT_EQ((*entries)[1].name, "GAMMABIN  ");

    // An undamaged disc copies whole with the option, as without it.
    write_bytes(m.path("disc.imd"), good_image);
    fs::remove_all(m.path("dst"));
    fs::create_directories(m.path("dst"));
    const run_result whole = run_kov(m, {"--salvage", "--drive", "A=disc.imd", "Y2D", "A:", "dst", "/Q"});
    EXPECT_EQ(whole.code, 0) << whole.err;
    EXPECT_EQ(whole.err, "");
    // The option is for the copy from a disc only.
    const run_result other = run_kov(m, {"--salvage", "--drive", "A=disc.imd", "YUFCAT", "A:"});
    EXPECT_EQ(other.code, 1);
    EXPECT_EQ(other.err, "kov: --salvage applies to YUF2DOS only, not to YUFCAT (see kov --help).\n");
}

}  // namespace
}  // namespace kov::faults
