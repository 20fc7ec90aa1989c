// One KOV directory into another (DOS2DOS).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "copy/copies.h"
#include "copy/copy_fixtures.h"
#include "frame/command_line.h"
#include "platform/screen/console.h"
#include "platform/machine.h"
#include "ui/process_state.h"
#include "support/command_run.h"
#include "support/test_machine.h"
#include "ui/output_record.h"

namespace kov::testing {
namespace {

namespace fs = std::filesystem;

using CopyKovToKov = directory_copy_test;

// KOV directories built by hand are copied into one another, mostly through the D2D command and
// once through a direct request. Entries and DOS files are made to disagree in length, in name or
// by a missing file, to show what is copied and what is left out. A file left out does not stop
// the run: it is reported, the next one follows, and the closing count comes with exit code 1. The
// last test covers refusal, where the source directory has to stay as it was, byte for byte.
TEST_F(CopyKovToKov, FilesAreCutOrPaddedToTheirEntryLength) {
    struct file_case {
        const char* name;
        std::uint32_t sectors;
        std::size_t dos_bytes;
        bool copied;  // else too short for its entry: reported and left out
    };
    // A file is copied if it reaches at least the start of its last sector, that is (sectors - 1)
    // * 256 bytes. LASTGONE has exactly the 512 needed for 3 sectors and passes, LACKS with 300
    // does not; EMPTY needs 0 bytes for its one sector, while NOTHING needs 256 for two.
    const file_case cases[] = {
        {"EXACT", 2, 512, true},
        {"SHORT", 3, 700, true},    // padded within its last sector
        {"LASTGONE", 3, 512, true}, // its whole last sector padded
        {"EMPTY", 1, 0, true},      // one sector, all 0xFF
        {"LONG", 1, 1000, true},    // cut
        {"LACKS", 3, 300, false},   // short by more than its last sector
        {"NOTHING", 2, 0, false},
        {"BIG", 200, 30000, false}, // short by more than a whole transfer
    };
    kov_dir_file source;
    for (const file_case& c : cases) {
        source.add(c.name, 0xE971, c.sectors);
        // The sector count doubles as the seed, so the check below can rebuild the contents from
        // the table alone.
        write_bytes(m.path("src") / c.name, pattern(c.dos_bytes, static_cast<std::uint8_t>(c.sectors)));
    }
    source.save(m.path("src"));

    const run_result r = run({"kov", "D2D", "src", "dst"});
    EXPECT_EQ(r.code, 1);  // files were left out
    // The second figure in each line is the entry's sectors times 256: 3 give 768, 2 give 512 and
    // 200 give 51200. The lines come in the order of the source's entries.
    EXPECT_EQ(r.err,
              "File src\\LACKS holds only 300 bytes of the 768 its entry claims, copying the next file.\n"
              "File src\\NOTHING holds only 0 bytes of the 512 its entry claims, copying the next file.\n"
              "File src\\BIG holds only 30000 bytes of the 51200 its entry claims, copying the next file.\n"
              "Files not copied: 3 of 8.\n");
    // SHORT is the second file copied. Its name is shown at the full ten characters of an entry,
    // and the runs of spaces are part of the line expected.
    EXPECT_NE(r.out.find("File count = 2" + std::string(49, ' ') + " \nCopying file: \"SHORT     \"" +
                         std::string(20, ' ') + "\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("DOS to DOS KOV directory copy is complete.\nNumber of files copied is 5." +
                         std::string(30, ' ') + "\n"),
              std::string::npos);

    const std::vector<entry_bytes> entries = kov_listing(m.path("dst")).entries();
    ASSERT_EQ(entries.size(), 5u);
    // Moves on only for copied files, since those left out have no entry in dst: EXACT is entry 0
    // and LONG entry 4.
    std::size_t listed = 0;
    for (const file_case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.copied) {
            EXPECT_FALSE(fs::exists(m.path("dst") / c.name));
            continue;
        }
        EXPECT_EQ(entry_length(entries[listed++]), c.sectors);
        const std::vector<std::uint8_t> got = read_bytes(m.path("dst") / c.name);
        ASSERT_EQ(got.size(), std::size_t{c.sectors} * 256);
        const std::vector<std::uint8_t> data = pattern(c.dos_bytes, static_cast<std::uint8_t>(c.sectors));
        // For SHORT this is 700 of 768 bytes, and the last 68 must be 0xFF. For LONG it is 256 of
        // the 1000, which leaves an empty range that the padding check accepts.
        const std::size_t kept = std::min(got.size(), data.size());
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(kept), data.begin()));
        EXPECT_TRUE(std::all_of(got.begin() + static_cast<std::ptrdiff_t>(kept), got.end(),
                                [](std::uint8_t b) { return b == 0xFF; }));
    }
}

TEST_F(CopyKovToKov, ARequestNamesBothDirectories) {
    kov_dir_file source;
    source.add("ONE", 0xE971, 1);
    write_bytes(m.path("src") / "ONE", pattern(256, 7));
    source.save(m.path("src"));
    output.batch = true;
    console_set_screen(false);
    output_capture capture;
    // Both callbacks are empty, so the copy goes by the directories in the request without asking.
    EXPECT_EQ(copy_kov_to_kov({"src\\", "dst\\", output, {}, {}}), operation_end::done) << capture.err();
    EXPECT_EQ(read_bytes(m.path("dst") / "ONE"), pattern(256, 7));
    ASSERT_EQ(kov_listing(m.path("dst")).entries().size(), 1u);
    EXPECT_EQ(presets.source_dir, "");  // nothing came from the presets
    EXPECT_EQ(presets.dest_dir, "");
}

TEST_F(CopyKovToKov, StoredNamesAreReadAndMissingFilesSkipped) {
    kov_dir_file source(1);  // 8 slots, all in use: no end marker
    source.add("ABC", 0xE971, 1);
    source.name_last("ABC_____._00", 1);
    write_bytes(m.path("src/ABC_____._00"), pattern(256, 1));
    source.add("LOST", 0xE971, 1);  // no DOS file
    // A purged entry keeps its slot but is not a file: the 8 slots count as 7 files in the message
    // below.
    source.add_purged();
    source.add("NAMED", 0xE971, 1);
    // The record belongs to slot 3, as LOST and the purged entry take 1 and 2. Counting only the
    // files copied so far would look up the wrong record.
    source.name_last("NAMED___._03", 1);  // found through its slot after the gaps
    write_bytes(m.path("src/NAMED___._03"), pattern(256, 3));
    // These take slots 4 to 7 and fill the directory, so reading has to stop at its end. P3 in the
    // very last slot, with seed 13, shows that none is dropped.
    for (int i = 0; i < 4; ++i) {
        const std::string name = std::string("P") + char('0' + i);
        source.add(name, 0x0001, 1);
        write_bytes(m.path("src") / name, pattern(256, static_cast<std::uint8_t>(10 + i)));
    }
    source.save(m.path("src"));

    const run_result r = run({"kov", "D2D", "src", "dst"});
    EXPECT_EQ(r.code, 1);  // a file was left out
    EXPECT_EQ(r.err, "File src\\LOST does not exist, copying the next file.\nFiles not copied: 1 of 7.\n");
    EXPECT_NE(r.out.find("Number of files copied is 6."), std::string::npos);

    const kov_listing listing(m.path("dst"));
    const std::vector<entry_bytes> entries = listing.entries();
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entry_name(entries[0]), "ABC       ");
    EXPECT_EQ(entry_name(entries[1]), "NAMED     ");
    EXPECT_EQ(entry_name(entries[5]), "P3        ");
    // The stored name ABC_____._00 served to find the source file and is not carried over to dst.
    EXPECT_EQ(read_bytes(m.path("dst/ABC")), pattern(256, 1));  // under its derived name
    EXPECT_EQ(read_bytes(m.path("dst/NAMED")), pattern(256, 3));
    EXPECT_EQ(read_bytes(m.path("dst/P3")), pattern(256, 13));
    // The gaps are closed in the copy: NAMED moves from slot 3 to slot 1, and its record moves
    // along, now with the derived name and flag 0 where the source had 1.
    EXPECT_EQ(listing.record_name(1), "NAMED");
    EXPECT_EQ(listing.record_flag(1), 0);
}

TEST_F(CopyKovToKov, OneDirectoryUnderTwoSpellingsIsRefused) {
    kov_dir_file source;
    source.add("ONE", 0xE971, 1);
    source.save(m.path("src"));
    write_bytes(m.path("src/ONE"), pattern(256, 1));
    // Lists the names in src, to show that no file was added or lost. They are sorted because a
    // directory iterator promises no order.
    const auto names = [this] {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(m.path("src"))) { found.push_back(e.path().filename().string()); }
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::vector<std::string> before = names();
    std::string absolute = "C:" + m.path("src").string() + "\\";  // the same, from the root
    // The host's path has forward slashes, and the command is given a DOS path.
    std::replace(absolute.begin(), absolute.end(), '/', '\\');
    fs::create_directory_symlink("src", m.path("slink"));
    m.map('D', "src");  // as --drive D=<root>/src
    struct row {
        std::string source, destination;
    };
    // The pairs differ by a path from the root, a link, upper case or a drive letter. No two
    // strings in a row are equal, so comparing the text would let them all through.
    const std::vector<row> table = {
        {"src", absolute},
        {"src", "slink"},
        {"slink\\", "SRC"},
        {"D:\\", absolute},
        {"D:", "src"},
    };
    for (const row& c : table) {
        const run_result r = run({"kov", "D2D", c.source, c.destination});
        EXPECT_EQ(r.code, 1) << c.source << " " << c.destination;
        // The command words its refusal differently from the prompts on the screen, which say "You
        // cannot copy to the same directory!".
        EXPECT_EQ(r.err, "Source and destination directories must be different!\n") << c.source << " " << c.destination;
        // Checked after each row, because the rows share one source and a damaged directory would
        // spoil those that follow.
        EXPECT_EQ(kov_listing(m.path("src")).bytes, source.bytes) << c.source << " " << c.destination;
        EXPECT_EQ(names(), before) << c.source << " " << c.destination;
    }
}

}  // namespace
}  // namespace kov::testing
