// Disc image files in the floppy drives: new images made by Initialise and
// read back by libdsk's own tools, DOS images, saving at the end of an
// operation, interrupted and failed saves, and images refused as damaged.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "disc/yuf_sectors.h"
#include "frame/command_line.h"
#include "platform/media/bios_disk.h"
#include "platform/screen/console.h"
#include "platform/media/floppy_images.h"
#include "platform/media/image_checks.h"
#include "platform/screen/keyboard.h"
#include "platform/machine.h"
#include "ui/process_state.h"
#include "support/sector_transfers.h"
#include "support/test_machine.h"
#include "support/yuf_image.h"
#include "volume/yuf_volume.h"

namespace kov::testing {
namespace {

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;

// Runs a shell command and returns what it printed, with standard error joined to standard output.
// The exit status is dropped, so callers judge by the text or by the files the command leaves. If
// the pipe cannot be opened the result is empty.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r"); pipe != nullptr) {
        char chunk[4096];
        std::size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) { out.append(chunk, n); }
        ::pclose(pipe);
    }
    return out;
}

// The shell's && gives status 0 only when both tools are found, so a machine with just one of them
// skips the tests too.
bool have_libdsk_tools() { return std::system("command -v dskid >/dev/null 2>&1 && command -v dskdump >/dev/null 2>&1") == 0; }

// A sector of an extended DSK file written by dskdump, found by its identity.
struct edsk_sector {
    int cylinder, head, sector;
    bytes data;
};
// Walks the file from front to back: a 256-byte disc header, then for each track 256 bytes of
// track information followed by the data of its sectors. Only the header's length is checked, so
// the caller must pass a complete file.
std::vector<std::vector<edsk_sector>> parse_edsk(const bytes& b) {
    std::vector<std::vector<edsk_sector>> tracks;
    if (b.size() < 256) { return tracks; }
    std::size_t at = 256;
    for (int t = 0; t < b[0x30] * b[0x31]; ++t) {
        // The table at 0x34 counts in units of 256 bytes and includes the track information: 16
        // sectors of 256 bytes give (256 + 4096) / 256 = 17.
        const std::size_t size = static_cast<std::size_t>(b[0x34 + t]) * 256;
        std::vector<edsk_sector>& track = tracks.emplace_back();
        std::size_t data = at + 256;
        for (int s = 0; s < b[at + 0x15]; ++s) {
            const std::size_t info = at + 0x18 + static_cast<std::size_t>(s) * 8;
            // The length is stored low byte first, so 256 bytes is 0, 1. It also says where the
            // next sector's data begins.
            const std::size_t length = static_cast<std::size_t>(b[info + 6] | (b[info + 7] << 8));
            track.push_back({b[info], b[info + 1], b[info + 2],
                             bytes(b.begin() + static_cast<std::ptrdiff_t>(data),
                                   b.begin() + static_cast<std::ptrdiff_t>(data + length))});
            data += length;
        }
        // The step comes from the size table, not from the sum of the sector lengths, so padding
        // after the last sector does not shift the next track.
        at += size;
    }
    return tracks;
}
// Looks a sector up by the identity in its header, not by its place on the track, so interleaving
// does not matter. The pointer leads into `tracks` and is good only as long as that is; nullptr
// means no such sector.
const edsk_sector* find_sector(const std::vector<std::vector<edsk_sector>>& tracks, int c, int h, int r) {
    for (const auto& track : tracks) {
        for (const auto& s : track) {
            if (s.cylinder == c && s.head == h && s.sector == r) { return &s; }
        }
    }
    return nullptr;
}

// GoogleTest builds the fixture anew for each test, so no test sees another's drive mapping or
// image files.
class Image : public ::testing::Test {
protected:
    test_machine m;
    // INIT of drive A: answered with Enter; returns the exit code.
    int initialise(const std::string& image, const std::string& medium) {
        // The image need not exist yet: INIT makes it, and the file's extension decides its kind.
        m.map('A', image);
        key_script keys{key_enter};
        output_capture capture;
        const int code = run_command_line({"kov", "INIT", "A", medium, "/Q"});
        // Kept past the capture's lifetime, so that a failed ASSERT on the exit code can print
        // what the program said.
        errors = capture.err();
        return code;
    }
    std::string errors;
};

TEST_F(Image, InitialiseMakesANewImdThatLibdskToolsRead) {
    if (!have_libdsk_tools()) { GTEST_SKIP() << "dskid and dskdump are not installed"; }
    ASSERT_EQ(initialise("new.imd", "/3"), 0) << errors;
    const std::string id = run("dskid " + m.path("new.imd").string());
    EXPECT_NE(id.find("IMD file driver"), std::string::npos) << id;
    for (const char* line : {"Cylinders:     77", "Heads:          2", "Sectors:       16", "First sector:   1",
                             "Sector size:  256"}) {
        EXPECT_NE(id.find(line), std::string::npos) << line << "\n" << id;
    }
    run("dskdump -otype edsk " + m.path("new.imd").string() + " " + m.path("copy.dsk").string());
    const auto tracks = parse_edsk(read_bytes(m.path("copy.dsk")));
    // 77 cylinders of two heads are 154 tracks; at 16 sectors each that is the 2464 read from the
    // label below.
    ASSERT_EQ(tracks.size(), 154u);
    // This checks the physical order: the sectors of this layout follow each other without
    // interleave.
    for (int r = 1; r <= 16; ++r) { EXPECT_EQ(tracks[0][static_cast<std::size_t>(r - 1)].sector, r); }
    const edsk_sector* label = find_sector(tracks, 0, 0, 1);
    ASSERT_NE(label, nullptr);
    ASSERT_EQ(label->data.size(), 256u);
    EXPECT_EQ(std::string(label->data.begin() + 2, label->data.begin() + 8), "KOV_A ");
    // These numbers are stored high byte first. The 2 and 16 fit a directory of 16 sectors from
    // logical sector 2, whose last is 2 + 16 - 1 = 17.
    EXPECT_EQ(testing::load_be32(&label->data[8]), 2u);
    EXPECT_EQ(testing::load_be32(&label->data[16]), 16u);
    EXPECT_EQ(testing::load_be32(&label->data[32]), 2464u);
    // Head 1 begins at logical 16 and this layout numbers sectors from 1, so sector 2 is 16 + (2 -
    // 1) = 17.
    const edsk_sector* directory = find_sector(tracks, 0, 1, 2);  // logical 17, the last directory sector
    ASSERT_NE(directory, nullptr);
    EXPECT_EQ(directory->data[10], 0xFF);
    EXPECT_EQ(directory->data[11], 0xFF);
    EXPECT_EQ(std::string(directory->data.begin(), directory->data.begin() + 10), "          ");
}

TEST_F(Image, FiveAndAQuarterInchLayoutIsInterleavedAndNumberedFromZero) {
    if (!have_libdsk_tools()) { GTEST_SKIP() << "dskdump is not installed"; }
    ASSERT_EQ(initialise("mini.imd", "/1"), 0) << errors;
    run("dskdump -otype edsk " + m.path("mini.imd").string() + " " + m.path("copy.dsk").string());
    const auto tracks = parse_edsk(read_bytes(m.path("copy.dsk")));
    ASSERT_EQ(tracks.size(), 80u);
    std::vector<int> order;
    for (const auto& s : tracks[3]) { order.push_back(s.sector); }
    // Sectors 0 to 7 take the even places and 8 to 15 the odd ones, so consecutive numbers are two
    // places apart.
    EXPECT_EQ(order, (std::vector<int>{0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15}));
    const edsk_sector* label = find_sector(tracks, 0, 0, 0);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(testing::load_be32(&label->data[16]), 14u);
    // Less than the disc holds: 80 tracks of 16 sectors are 1280, while the label counts 1056.
    EXPECT_EQ(testing::load_be32(&label->data[32]), 1056u);
}

// The file's size follows the whole disc and the label's total follows the volume. They agree for
// /3 (2464), but /2 has 1120 sectors and /1 has 1280 while both labels say 1056.
TEST_F(Image, FlatImagesGetTheSizeOfTheirLayout) {
    const std::pair<const char*, std::size_t> cases[] = {{"/3", 2464}, {"/2", 1120}, {"/1", 1280}};
    for (const auto& [medium, sectors] : cases) {
        // `medium + 1` skips the slash, so "/3" gives flat3.img and each layout gets a file of its
        // own.
        const std::string name = std::string("flat") + (medium + 1) + ".img";
        ASSERT_EQ(initialise(name, medium), 0) << errors;
        const bytes image = read_bytes(m.path(name));
        ASSERT_EQ(image.size(), sectors * 256) << medium;
        EXPECT_EQ(std::string(image.begin() + 2, image.begin() + 8), "KOV_A ");
        EXPECT_EQ(testing::load_be32(&image[32]), sectors == 2464 ? 2464u : 1056u);
        EXPECT_EQ(image[2 * 256 + 10], 0xFF);  // first directory entry: end marker
    }
}

// The file is all zeros, so there is no label to go by and its length of 1056 sectors must settle
// the type, though a full /1 image has 1280.
TEST_F(Image, VolumeOnlyFlatFileReadsAsFiveAndAQuarterInch) {
    write_bytes(m.path("volume.img"), bytes(1056 * 256));
    m.map('A', "volume.img");
    EXPECT_EQ(yuf_probe_drive(0).type, 1);
}

TEST_F(Image, DosDiscImageIsNotYuf) {
    if (std::system("command -v dskform >/dev/null 2>&1") != 0) { GTEST_SKIP() << "dskform is not installed"; }
    run("dskform -format ibm360 -pcdos " + m.path("dos.dsk").string());
    m.map('A', "dos.dsk");
    // 0xFD is the DOS media byte of a 360 KB disc. The probe must then answer "not YUF", which is
    // a different result from a failed read.
    EXPECT_EQ(floppy_image_dos_media(0), 0xFD);
    EXPECT_EQ(yuf_probe_drive(0).result, yuf_probe::found::not_yuf);
}

TEST_F(Image, ChangesAreSavedAtTheEndOfTheOperationOnly) {
    ASSERT_EQ(initialise("disc.imd", "/3"), 0) << errors;
    const bytes before = read_bytes(m.path("disc.imd"));
    m.map('A', "disc.imd");
    ASSERT_EQ(yuf_probe_drive(0).type, 3);
    bytes data(256, 0x3C);
    ASSERT_EQ(yuf_wsector(0, data, 40, 1), moved(256));
    // The write has already reported success, yet the file must still hold its old bytes until the
    // operation ends.
    EXPECT_EQ(read_bytes(m.path("disc.imd")), before);
    ASSERT_EQ(machine_end_operation(), 0);
    EXPECT_NE(read_bytes(m.path("disc.imd")), before);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m.root())) { ++files; }
    EXPECT_EQ(files, 1);  // no copy left beside the image

    bytes back(256);
    // The drive is probed again because the operation has ended; the sector must now come back
    // from the saved disc.
    ASSERT_EQ(yuf_probe_drive(0).type, 3);
    ASSERT_EQ(yuf_rsector(0, back, 40, 1), moved(256));
    EXPECT_EQ(back, data);
}

// A flat disc is read from its file as it is used: every sector still reads
// as the file holds it, a change saves the whole disc with only that sector
// new, and a part of the file another program cut away reads as an error,
// never as made-up bytes.
TEST_F(Image, FlatImageIsReadAsItIsUsedAndSavedWhole) {
    ASSERT_EQ(initialise("flat.img", "/3"), 0) << errors;
    bytes image = read_bytes(m.path("flat.img"));
    ASSERT_EQ(image.size(), 2464u * 256);
    // The first 100 sectors, with the label and directory, stay as INIT wrote them. After that
    // sector n begins with 7n modulo 256 (188 for sector 100, 195 for 101), so a read from a
    // neighbouring sector would show.
    for (std::size_t at = 100 * 256; at < image.size(); ++at) { image[at] = static_cast<std::uint8_t>(at * 7 / 256 + at); }
    write_bytes(m.path("flat.img"), image);

    m.map('A', "flat.img");
    ASSERT_EQ(yuf_probe_drive(0).type, 3);
    // Begins with the last sector and then jumps back and forth, so the reads cannot depend on
    // going through the file in order.
    for (const int sector : {2463, 100, 1300, 2200}) {
        bytes back(256);
        ASSERT_EQ(yuf_rsector(0, back, sector, 1), moved(256)) << sector;
        const auto from = image.begin() + static_cast<std::ptrdiff_t>(sector) * 256;
        EXPECT_EQ(back, bytes(from, from + 256)) << sector;
    }
    // Changes in more places than the disc keeps pieces of at once read back
    // before the save, and the save has them all.
    const int changed[] = {1500, 10, 300, 700, 1100, 2400, 1501};
    for (const int sector : changed) {
        // The low byte of the sector number fills the sector. It differs for all the numbers
        // chosen, 1500 giving 220 and 1501 giving 221, so swapped sectors would be noticed.
        const bytes data(256, static_cast<std::uint8_t>(sector));
        ASSERT_EQ(yuf_wsector(0, data, sector, 1), moved(256)) << sector;
        // `image` follows every write, so it can be compared with the whole saved file, sectors
        // not written included.
        std::copy(data.begin(), data.end(), image.begin() + static_cast<std::ptrdiff_t>(sector) * 256);
    }
    for (const int sector : changed) {
        bytes back(256);
        ASSERT_EQ(yuf_rsector(0, back, sector, 1), moved(256)) << sector;
        EXPECT_EQ(back, bytes(256, static_cast<std::uint8_t>(sector))) << sector;
    }
    ASSERT_EQ(machine_end_operation(), 0);
    EXPECT_EQ(read_bytes(m.path("flat.img")), image);

    // Cut short after a change: the pieces no write reached cannot be
    // copied, and the save leaves the file as the other program left it.
    ASSERT_EQ(yuf_probe_drive(0).type, 3);
    ASSERT_EQ(yuf_wsector(0, bytes(256, 0x11), 10, 1), moved(256));
    // 128 KB keeps sectors 0 to 511. The changed sector 10 lies inside that, so the save fails
    // over the unchanged sectors beyond the cut.
    fs::resize_file(m.path("flat.img"), 128 * 1024);
    const bytes cut = read_bytes(m.path("flat.img"));
    {
        console_set_screen(false);
        output_capture capture;
        EXPECT_EQ(machine_end_operation(), -1);
        EXPECT_EQ(capture.err(), "The disc image " + m.path("flat.img").string() + " cannot be read.\n");
    }
    EXPECT_EQ(read_bytes(m.path("flat.img")), cut);

    write_bytes(m.path("flat.img"), image);
    ASSERT_EQ(yuf_probe_drive(0).type, 3);
    // 64 KB ends after sector 255, far before sector 2000, which would begin at byte 512000.
    fs::resize_file(m.path("flat.img"), 64 * 1024);
    // The filler shows whether the failed read touched the caller's buffer.
    bytes back(256, 0xA5);
    EXPECT_FALSE(yuf_rsector(0, back, 2000, 1).ok());
    EXPECT_EQ(back, bytes(256, 0xA5));
    // Nothing was written in this operation, so its end succeeds and must not bring the file back
    // to its old length.
    EXPECT_EQ(machine_end_operation(), 0);
    EXPECT_EQ(fs::file_size(m.path("flat.img")), 64u * 1024);
}

TEST_F(Image, WriteProtectedImdRefusesWritesEvenToRoot) {
    ASSERT_EQ(initialise("locked.imd", "/3"), 0) << errors;
    // Root can open a file for writing whatever its permission bits say, so this holds under root
    // only if the bits themselves are looked at.
    fs::permissions(m.path("locked.imd"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const bytes before = read_bytes(m.path("locked.imd"));
    m.map('A', "locked.imd");
    ASSERT_EQ(yuf_probe_drive(0).type, 3);
    bytes data(256, 0x55);
    // The refusal comes from the write itself, not later from the save, and the read after it must
    // still work.
    EXPECT_EQ(yuf_wsector(0, data, 20, 1), failed_with(bios_write_protected));
    EXPECT_EQ(yuf_rsector(0, data, 0, 1), moved(256));
    EXPECT_EQ(machine_end_operation(), 0);
    EXPECT_EQ(read_bytes(m.path("locked.imd")), before);
}

TEST_F(Image, FormatsLibdskOnlyReadsAreReadButNeverWritten) {
    if (!have_libdsk_tools()) { GTEST_SKIP() << "dskdump is not installed"; }
    ASSERT_EQ(initialise("disc.imd", "/3"), 0) << errors;
    for (const char* kind : {"tele", "copyqm"}) {
        const std::string name = std::string("disc.") + kind;
        // dskdump turns the same IMD into the other format, so the probe and the label must come
        // out as they do for the original.
        run("dskdump -otype " + std::string(kind) + " " + m.path("disc.imd").string() + " " + m.path(name).string());
        const bytes before = read_bytes(m.path(name));
        ASSERT_FALSE(before.empty()) << kind;
        m.map('A', name);
        EXPECT_EQ(yuf_probe_drive(0).type, 3) << kind;
        bytes label(256);
        ASSERT_EQ(yuf_rsector(0, label, 0, 1), moved(256)) << kind;
        EXPECT_EQ(std::string(label.begin() + 2, label.begin() + 8), "KOV_A ");
        EXPECT_EQ(yuf_wsector(0, label, 30, 1), failed_with(bios_write_protected)) << kind;
        EXPECT_EQ(machine_end_operation(), 0);
        EXPECT_EQ(read_bytes(m.path(name)), before) << kind;
    }
}

TEST_F(Image, InterruptedProgramLeavesTheImageAsItWas) {
    for (const char* name : {"disc.imd", "flat.img"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(initialise(name, "/3"), 0) << errors;
        const bytes before = read_bytes(m.path(name));
        // The block runs in a child process that ends without destructors or exit handlers, so no
        // tidy-up can save the change. The parent's own drive state is untouched.
        EXPECT_EXIT(
            {
                m.map('A', name);
                bytes data(256, 0x77);
                set_drive_type(0, 3);
                yuf_wsector(0, data, 2, 1);
                std::_Exit(3);  // ends before the operation does
            },
            ::testing::ExitedWithCode(3), "");
        EXPECT_EQ(read_bytes(m.path(name)), before);
    }
    // The changes to a flat disc went to a copy without a name: nothing is
    // left beside the image.
    for (const auto& entry : fs::directory_iterator(m.root())) {
        // The image's own name has no dot before "flat", so only a name built around it would
        // match.
        EXPECT_EQ(entry.path().filename().string().find(".flat.img"), std::string::npos) << entry.path();
    }
}

TEST_F(Image, FailedSaveIsReportedAndLeavesNoCopy) {
    for (const char* name : {"disc.imd", "flat.img"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(initialise(name, "/3"), 0) << errors;
        m.map('A', name);
        bytes data(256, 0x77);
        set_drive_type(0, 3);
        ASSERT_EQ(yuf_wsector(0, data, 2, 1), moved(256));
        // The image's name now belongs to a directory: the copy cannot replace it.
        fs::remove(m.path(name));
        // A file cannot be renamed over a directory, and the entry inside it shows afterwards that
        // the directory was left alone.
        fs::create_directories(m.path(name) / "inside");
        console_set_screen(false);
        output_capture capture;
        EXPECT_EQ(machine_end_operation(), -1);
        EXPECT_NE(capture.err().find("was not saved"), std::string::npos) << capture.err();
        int files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m.root())) { ++files; }
        EXPECT_EQ(files, 1);
        EXPECT_TRUE(fs::exists(m.path(name) / "inside"));
        // Cleared away so that the next pass again finds a single entry in the folder.
        fs::remove_all(m.path(name));
    }
}

TEST_F(Image, FlatImageKeepsOnlyAYufLayout) {
    m.map('A', "odd.img");
    set_diskette_vector(&bios_default_parameters);  // 512-byte sectors, 9 a track
    std::vector<std::uint8_t> fields;
    // Four bytes for each sector: cylinder, head, number and size code, where code 2 means 128 <<
    // 2 = 512 bytes.
    for (std::uint8_t r = 1; r <= 9; ++r) { fields.insert(fields.end(), {0, 0, r, 2}); }
    EXPECT_EQ(bios_format_track(0, 0, 0, 9, fields), bios_ok);
    console_set_screen(false);
    output_capture capture;
    // Formatting the track succeeded; the layout is refused only when the image is to be saved,
    // and then no file is made.
    EXPECT_EQ(machine_end_operation(), -1);
    EXPECT_NE(capture.err().find("a flat image holds only a YUF disc"), std::string::npos) << capture.err();
    EXPECT_FALSE(fs::exists(m.path("odd.img")));
}

TEST_F(Image, ImagesKnownToCrashLibdskAreRefused) {
    bytes imd{'I', 'M', 'D', ' ', '1', '.', '1', '8', 0x1A, 0x05, 0, 0, 1, 8, 1, 0x01};  // size code 8
    // Only 128 bytes of data follow, while size code 8, taken as 128 << 8, would claim 32768.
    imd.resize(imd.size() + 128, 0);
    bytes edsk(256, 0);
    const std::string magic = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
    std::copy(magic.begin(), magic.end(), edsk.begin());
    edsk[0x30] = 2;
    edsk[0x31] = 1;
    edsk[0x34] = 0;  // the first track is missing
    edsk[0x35] = 0;
    // Found by fuzzing: a second, empty record of track 0 divided by zero in
    // libdsk when the geometry was read.
    bytes twice{'I', 'M', 'D', ' ', '1', '.', '1', '8', 0x1A, 0x05, 0, 0, 1, 1, 0, 2, 0x40};
    // Each five-byte record is a track header for cylinder 0, head 0 with a sector count of zero.
    for (int i = 0; i < 3; ++i) { twice.insert(twice.end(), {0x00, 0, 0, 0, 0}); }
    for (const auto& [name, content] :
         {std::pair{"bad.imd", imd}, std::pair{"bad.dsk", edsk}, std::pair{"twice.imd", twice}}) {
        write_bytes(m.path(name), content);
        // The result is the reason for refusing the image, and an empty string means none was
        // found.
        EXPECT_NE(image_known_to_crash(m.path(name).string()), "") << name;
        m.map('A', name);
        console_set_screen(false);
        output_capture capture;
        // A damaged image must count as a failed probe, not as a disc of another kind, and must
        // stay byte for byte as it was.
        EXPECT_TRUE(yuf_probe_drive(0).failed()) << name;
        EXPECT_NE(capture.err().find("is damaged"), std::string::npos) << capture.err();
        EXPECT_EQ(machine_end_operation(), 0);
        EXPECT_EQ(read_bytes(m.path(name)), content);
    }
}

// Found by fuzzing: libdsk allocates whatever an LDBS block header claims,
// so a block longer than the file is refused before libdsk reads it.
TEST_F(Image, LdbsBlocksLongerThanTheFileAreRefused) {
    ASSERT_EQ(initialise("disc.ldbs", "/3"), 0) << errors;
    bytes image = read_bytes(m.path("disc.ldbs"));
    // The untouched file passes first, so the refusal below can come only from the changed length.
    EXPECT_EQ(image_known_to_crash(image), "");
    // The directory's offset is stored low byte first at byte 16. The top byte is widened before
    // its shift so that it cannot run into the sign of an int.
    const std::size_t directory = image[16] | image[17] << 8 | image[18] << 16 | std::size_t{image[19]} << 24;
    ASSERT_LT(directory + 20, image.size());
    for (std::size_t i = 8; i < 12; ++i) { image[directory + i] = 0xFF; }  // its length on disc
    EXPECT_EQ(image_known_to_crash(image), "block longer than the file");
}

// The extension's case does not matter, as a.DSK shows, and a name without an extension becomes an
// IMD.
TEST_F(Image, NewImageKindFollowsTheExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.imd", "imd"}, {"a", "imd"}, {"a.DSK", "edsk"}, {"a.ldbs", "ldbs"}, {"a.img", "flat"}, {"a.raw", "flat"},
    };
    for (const auto& [path, kind] : cases) { EXPECT_EQ(image_kind_for_new(path), kind) << path; }
}

TEST_F(Image, LibdskProgressNeverReachesTheOutput) {
    ASSERT_EQ(initialise("disc.imd", "/3"), 0) << errors;
    // Runs the built program as a separate process, so text a library prints straight to either
    // output stream is seen as well. Input from /dev/null keeps it from waiting for a key.
    const std::string out =
        run(std::string(KOV_BINARY) + " --drive A=" + m.path("disc.imd").string() + " YUFCAT A: </dev/null");
    // Finding the volume's name first proves the listing was made; without it the two absences
    // below would prove nothing.
    EXPECT_NE(out.find("KOV_A"), std::string::npos) << out;
    EXPECT_EQ(out.find("Checking"), std::string::npos) << out;
    EXPECT_EQ(out.find("Loading"), std::string::npos) << out;
}

}  // namespace
}  // namespace kov::testing
