// The real program, where a message of its own would leave the user
// guessing: the message stays exactly as it is, and one line after it names
// the argument, file or disc and the reason (a directory that is not there, a
// kind of image that is only read, a FAT disc, the temporary directory).
// Each row is one command line, with its exact standard error and exit code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "faults/fault_support.h"
#include "platform/media/compressed_images.h"

namespace kov::faults {
namespace {

using testing::test_machine;
using testing::write_text_file;

// A TeleDisk image of a flat 3.5-inch double-sided YUF disc (77 cylinders,
// two heads, sectors 1 to 16 of 256 bytes), every sector stored as it is.
std::vector<std::uint8_t> teledisk_of(const std::vector<std::uint8_t>& flat) {
    const auto crc = [](const std::vector<std::uint8_t>& b) {
        unsigned value = 0;  // polynomial A097h, from 0
        for (const std::uint8_t byte : b) {
            value ^= static_cast<unsigned>(byte) << 8;
            for (int bit = 0; bit < 8; ++bit) {
                value = ((value & 0x8000) != 0 ? (value << 1) ^ 0xA097 : value << 1) & 0xFFFF;
            }
        }
        return value;
    };
    std::vector<std::uint8_t> image = {'T', 'D', 0, 0, 0x15, 0, 0, 0, 0, 2};
    const unsigned header_crc = crc(image);
    image.push_back(static_cast<std::uint8_t>(header_crc));
    image.push_back(static_cast<std::uint8_t>(header_crc >> 8));
    const std::size_t tracks = flat.size() / (16 * 256);
    for (std::size_t track = 0; track < tracks; ++track) {
        const auto cylinder = static_cast<std::uint8_t>(track / 2);
        const auto head = static_cast<std::uint8_t>(track % 2);
        image.insert(image.end(), {16, cylinder, head, 0});
        for (std::uint8_t sector = 1; sector <= 16; ++sector) {
            image.insert(image.end(), {cylinder, head, sector, 1, 0, 0, 1, 1, 0});  // 257 bytes: encoding 0, data
            const auto start = flat.begin() + static_cast<std::ptrdiff_t>((track * 16 + sector - 1) * 256);
            image.insert(image.end(), start, start + 256);
        }
    }
    image.insert(image.end(), {0xFF, 0, 0, 0});
    return image;
}

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// In the test root: kovdir (INTRO), emptydir, out, notkov (whose KOVYUF.DIR
// is a directory), a YUF disc as a flat image
// (disc.img), as TeleDisk (disc.td0) and gzip-packed (disc.img.gz); FAT discs
// that mformat made (fat360.img to fat2880.img) and the 720 KB one as EDSK
// (fat720.dsk, by dsktrans). The YUF discs are made with the program's own
// commands, in-process.
void build_discs(test_machine& m) {
    write_text_file(m.path("intro.txt"), "intro\n");
    for (const char* dir : {"kovdir", "emptydir", "out", "notkov/KOVYUF.DIR"}) { fs::create_directories(m.path(dir)); }
    output_capture capture;
    ASSERT_EQ(run_command_line({"kov", "CI", "intro.txt", "kovdir", "/B", "/NINTRO", "/Q"}), 0) << capture.err();
    ASSERT_NO_FATAL_FAILURE(make_disc_of(m, "disc.img", "kovdir"));
    const std::vector<std::uint8_t> flat = read_bytes(m.path("disc.img"));
    write_bytes(m.path("disc.td0"), teledisk_of(flat));
    write_bytes(m.path("disc.img.gz"), disc_media::compress(disc_media::compression::gzip, flat));
    for (const char* size : {"360", "720", "1440", "2880"}) {
        const std::string image = m.path(std::string("fat") + size + ".img").string();
        ASSERT_TRUE(shell("mformat -C -f " + std::string(size) + " -i '" + image + "' :: >/dev/null 2>&1")) << size;
    }
    ASSERT_TRUE(shell("dsktrans -itype raw -otype edsk '" + m.path("fat720.img").string() + "' '" +
                      m.path("fat720.dsk").string() + "' >/dev/null 2>&1"));
}

struct reason_row {
    const char* what;
    std::vector<std::string> args;  // "@" stands for the test root
    std::string err;                // exactly
    const char* tmpdir = nullptr;   // TMPDIR of the run
    std::string input = {};
};

const std::string fat_line_start = "The disc in drive A is a FAT disc of 512-byte sectors, not a YUF disc: ";
std::string fat_line(const std::string& image) {
    return fat_line_start + "use mtools for its files (mdir -i @/" + image + ").\n";
}
const std::string td0_protected =
    "The disc in drive A (@/disc.td0) is write-protected: it is a TeleDisk image, a write-protected image kind "
    "that the program reads but never writes.\n";

TEST(Reasons, EachMessageIsFollowedByWhatAndWhy) {
    if (!shell("command -v mformat >/dev/null && command -v dsktrans >/dev/null")) {
        GTEST_SKIP() << "mtools and libdsk-utils make the FAT images (tools/setup.sh installs them)";
    }
    const std::string invalid = "Invalid parameter value!\n";
    const std::vector<reason_row> rows = {
        // A drive argument that is no drive and no image: which, and why.
        {"INIT through a missing directory", {"INIT", "nodir/new7.imd"},
         invalid + "Cannot use nodir/new7.imd: there is no directory nodir.\n"},
        {"INIT of a name no image kind has", {"INIT", "new8.foo"},
         invalid + "Cannot use new8.foo: there is no such file, and its extension names no kind of disc image that "
                   "INITIALIZE makes (.imd, .dsk, .ldbs, .img, .raw or .hfe, also with .gz or .bz2).\n"},
        {"INIT of a directory", {"INIT", "kovdir"},
         invalid + "Cannot use kovdir: it is a directory, not a drive or a disc image file.\n"},
        {"Y2D of a FAT image file", {"Y2D", "fat720.img", "x"},
         invalid + "Cannot use fat720.img: it is a FAT disc image of 512-byte sectors, not a YUF disc: use mtools "
                   "for its files (mdir -i @/fat720.img).\n"},
        {"D2Y onto a file that is no image", {"D2Y", "kovdir", "intro.txt"},
         invalid + "Cannot use intro.txt: it is not a disc image (IMD, EDSK, CPCEMU DSK, LDBS, HFE, SCP, KryoFlux "
                   "stream, HxC MFM, a kind libdsk reads such as TeleDisk, or a YUF disc of 256-byte sectors as a "
                   "flat file).\n"},
        {"a drive letter typed wrong is named", {"Y2D", "1:", "x"},
         invalid + "1: is not a drive: a drive is one letter A to Z and \":\". Usage: kov YUF2DOS|Y2D drive: [dir]\n"},
        // Check-out's destination and source.
        {"CO into a folder that is not there", {"CO", "kovdir", "INTRO", "out/missing/", "/S"},
         "Invalid pathname.\nThere is no directory out/missing.\n"},
        {"CO to a file in a folder that is not there", {"CO", "kovdir", "INTRO", "out/missing/intro.txt", "/S"},
         "Invalid pathname.\nThere is no directory out/missing.\n"},
        {"CO from a relative directory that is not there", {"CO", "nonexist", "X"},
         "Cannot access nonexist\\KOVYUF.DIR! Is this disc write-protected?\nThere is no directory nonexist.\n"},
        {"CO from below a directory that is not there", {"CO", "nonexist\\dir", "X"},
         "Cannot access nonexist\\dir\\KOVYUF.DIR! Is this disc write-protected?\n"
         "There is no directory nonexist.\n"},
        {"CO from a host path through a missing directory", {"CO", "@/nonexist/dir", "X"},
         "Cannot use @/nonexist/dir: there is no directory @/nonexist.\n"},
        {"CO from a directory without a directory file", {"CO", "emptydir", "X"},
         "Cannot access emptydir\\KOVYUF.DIR! Is this disc write-protected?\n"
         "There is no KOVYUF.DIR in emptydir\\: it is not a KOV directory.\n"},
        // The directory file that PACK, YUFCAT and VERIFY were to open.
        {"PACK of a directory that is not there", {"PACK", "nonexist"},
         "Cannot access nonexist\\KOVYUF.DIR.\nThere is no directory nonexist.\n"},
        {"PACK of a directory without a directory file", {"PACK", "emptydir"},
         "Cannot access emptydir\\KOVYUF.DIR.\nThere is no KOVYUF.DIR in emptydir\\: it is not a KOV directory.\n"},
        {"YUFCAT of a directory that is not there", {"YUFCAT", "nonexist"},
         "Cannot open file nonexist\\KOVYUF.DIR.\nThere is no directory nonexist.\n"},
        {"YUFCAT below a directory that is not there", {"YUFCAT", "nonexist\\dir"},
         "Cannot open file nonexist\\dir\\KOVYUF.DIR.\nThere is no directory nonexist.\n"},
        {"YUFCAT of a directory without a directory file", {"YUFCAT", "emptydir"},
         "Cannot open file emptydir\\KOVYUF.DIR.\n"
         "There is no KOVYUF.DIR in emptydir\\: it is not a KOV directory.\n"},
        {"YUFCAT of a directory file that is a directory", {"YUFCAT", "notkov"},
         "Cannot open file notkov\\KOVYUF.DIR.\nnotkov\\KOVYUF.DIR is not a file.\n"},
        {"PACK of a directory file that is a directory", {"PACK", "notkov"},
         "Cannot open notkov\\KOVYUF.DIR.\nnotkov\\KOVYUF.DIR is not a file.\n"},
        {"PACK of a file named as its directory", {"PACK", "intro.txt"},
         "Cannot access intro.txt\\KOVYUF.DIR.\nintro.txt is a file, not a directory.\n"},
        {"VERIFY of a directory that is not there", {"VERIFY", "nonexist"},
         "Cannot open file nonexist\\KOVYUF.DIR.\nThere is no directory nonexist.\n"},
        // A kind of image that is only read.
        {"D2Y onto TeleDisk", {"D2Y", "kovdir", "disc.td0", "/Q"},
         "An error has occurred while writing to the YUF disc in drive A.\n" + td0_protected},
        {"INIT of TeleDisk", {"INIT", "disc.td0", "/Q"}, "Formatting failed.\n" + td0_protected, nullptr, "\n"},
        // The temporary directory is to blame, not the image.
        {"a packed image with TMPDIR missing", {"YUFCAT", "disc.img.gz"},
         "The disc image @/disc.img.gz cannot be unpacked (No such file or directory).\n"
         "The unpacked copy goes into the temporary directory /nonexistent (TMPDIR), which does not exist.\n"
         "Cannot access disc!\n",
         "/nonexistent"},
        // FAT discs that mformat makes, from 360 KB to 2.88 MB, and as EDSK.
        {"YUFCAT of a 360 KB FAT disc", {"--drive", "A=fat360.img", "YUFCAT", "A:"},
         "Cannot open file A:KOVYUF.DIR.\n" + fat_line("fat360.img")},
        {"YUFCAT of a 720 KB FAT disc", {"--drive", "A=fat720.img", "YUFCAT", "A:"},
         "Cannot open file A:KOVYUF.DIR.\n" + fat_line("fat720.img")},
        {"YUFCAT of a 1.44 MB FAT disc", {"--drive", "A=fat1440.img", "YUFCAT", "A:"},
         "Cannot open file A:KOVYUF.DIR.\n" + fat_line("fat1440.img")},
        {"YUFCAT of a 2.88 MB FAT disc", {"--drive", "A=fat2880.img", "YUFCAT", "A:"},
         "Cannot open file A:KOVYUF.DIR.\n" + fat_line("fat2880.img")},
        {"YUFCAT of an EDSK FAT disc", {"--drive", "A=fat720.dsk", "YUFCAT", "A:"},
         "Cannot open file A:KOVYUF.DIR.\n" + fat_line_start +
             "use mtools for its files (after dsktrans -otype raw makes a plain image of it).\n"},
        {"VERIFY of a FAT disc", {"--drive", "A=fat1440.img", "VERIFY", "A:"},
         "Cannot open file A:KOVYUF.DIR.\n" + fat_line("fat1440.img")},
        {"Y2D of a FAT disc", {"--drive", "A=fat720.img", "Y2D", "A:", "x"},
         "The source disc is not YUF-formatted.\n" + fat_line("fat720.img")},
        {"D2Y onto a FAT disc", {"--drive", "A=fat360.img", "D2Y", "kovdir", "A:"},
         "The destination disc is not YUF-formatted!\n" + fat_line("fat360.img")},
    };
    test_machine m;
    ASSERT_NO_FATAL_FAILURE(build_discs(m));
    const tree before = snapshot(m.root());
    for (const reason_row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::vector<std::string> args = rooted(m, r.args);
        const char* tmpdir = std::getenv("TMPDIR");
        const std::string saved_tmpdir = tmpdir != nullptr ? tmpdir : "";
        if (r.tmpdir != nullptr) { ::setenv("TMPDIR", r.tmpdir, 1); }
        run_options options;
        options.input = r.input;
        const run_result result = run_kov(m, args, options);
        if (r.tmpdir != nullptr && tmpdir != nullptr) {
            ::setenv("TMPDIR", saved_tmpdir.c_str(), 1);
        } else if (r.tmpdir != nullptr) {
            ::unsetenv("TMPDIR");
        }
        EXPECT_FALSE(result.hung);
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.err, rooted(m, r.err));
        // Each run was refused before it changed anything.
        EXPECT_EQ(snapshot(m.root()), before);
    }
}

}  // namespace
}  // namespace kov::faults
