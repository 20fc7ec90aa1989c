// Host files named on the command line as discs: which ones open as disc
// images, which new names can become one, and the host file a DOS path names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "frame/command_line.h"
#include "platform/screen/console.h"
#include "platform/dos/host_paths.h"
#include "platform/screen/keyboard.h"
#include "platform/machine.h"
#include "platform/media/floppy_images.h"
#include "ui/process_state.h"
#include "support/test_machine.h"

namespace kov::testing {
namespace {

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;

// A new image of the given name in A:, formatted as a 3.5-inch double-sided disc.
void format_image(test_machine& m, const std::string& name) {
    m.map('A', name);
    key_script keys{key_enter};
    output_capture capture;
    ASSERT_EQ(run_command_line({"kov", "INIT", "A", "/3", "/Q"}), 0) << capture.err();
    machine().drive_path[0].clear();
    m.apply();
}

TEST(NamedImages, WhatOpensAsADiscImage) {
    test_machine m;
    for (const char* name : {"disc.imd", "disc.dsk", "disc.ldbs", "disc.img"}) { format_image(m, name); }
    write_bytes(m.path("five.raw"), bytes(1280 * 256, 0xE5));
    write_bytes(m.path("single"), bytes(1120 * 256, 0xE5));
    write_bytes(m.path("volume.bin"), bytes(1056 * 256, 0));
    write_bytes(m.path("odd.img"), bytes(2464 * 256 + 1, 0));
    write_bytes(m.path("dos.img"), bytes(2880 * 512, 0));  // a plain DOS disc copy holds no YUF disc
    write_bytes(m.path("empty.imd"), {});
    write_text_file(m.path("notes.txt"), "The mark IMD is not at the start\n");
    // Marked as a format, damaged: the drive refuses it with the reason.
    bytes bad_imd{'I', 'M', 'D', ' ', '1', '.', '1', '8', 0x1A, 0x05, 0, 0, 1, 8, 1, 0x01};
    bad_imd.resize(bad_imd.size() + 128, 0);
    write_bytes(m.path("bad.imd"), bad_imd);
    bytes qrst(796, 'x');  // a description without its end
    std::copy_n("QRST", 4, qrst.begin());
    qrst[12] = 3;
    write_bytes(m.path("bad.qrst"), qrst);
    // Compressed: recognised by their own marks, whatever the name.
    write_bytes(m.path("packed.gz"), {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 3});
    write_bytes(m.path("packed.bz2"), {'B', 'Z', 'h', '9', 0x31, 0x41, 0x59, 0x26, 0x53, 0x59});
    fs::create_directories(m.path("dir.imd"));
    ASSERT_EQ(::mkfifo(m.path("fifo.imd").c_str(), 0600), 0);
    fs::create_symlink("disc.imd", m.path("link.imd"));
    fs::create_symlink("nowhere.imd", m.path("dangling.imd"));
    // Bigger than any floppy image and without a mark: never read whole.
    write_bytes(m.path("big.img"), {});
    fs::resize_file(m.path("big.img"), std::uintmax_t{17} << 20);

    struct row {
        const char* name;
        bool image;
    };
    std::vector<row> table = {
        {"disc.imd", true},   {"disc.dsk", true},   {"disc.ldbs", true}, {"disc.img", true},
        {"five.raw", true},   {"single", true},     {"volume.bin", true}, {"odd.img", false},
        {"dos.img", false},   {"empty.imd", false}, {"notes.txt", false}, {"bad.imd", true},
        {"bad.qrst", true},   {"dir.imd", false},   {"fifo.imd", false}, {"link.imd", true},
        {"dangling.imd", false}, {"big.img", false}, {"missing.imd", false},
        {"packed.gz", true}, {"packed.bz2", true},
    };
    // A format libdsk only reads, made by libdsk's own tool where it is installed.
    if (std::system("command -v dskdump >/dev/null 2>&1") == 0) {
        const std::string command = "dskdump -otype tele '" + m.path("disc.imd").string() + "' '" +
                                    m.path("disc.td0").string() + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        table.push_back({"disc.td0", true});
    }
    for (const row& r : table) {
        EXPECT_EQ(machine_looks_like_image(m.path(r.name).string()), r.image) << r.name;
    }
}

TEST(NamedImages, ANewImageNeedsAFreeNameOfAnImageKind) {
    test_machine m;
    write_text_file(m.path("taken.imd"), "x");
    fs::create_symlink("nowhere.imd", m.path("dangling.imd"));
    struct row {
        const char* name;
        bool could;
    };
    const std::vector<row> table = {
        {"new.imd", true},   {"new.DSK", true},      {"new.ldbs", true},     {"new.img", true},
        {"new.Raw", true},   {"new.txt", false},     {"new", false},         {"taken.imd", false},
        {"dangling.imd", false}, {"nodir/new.imd", false},
        {"new.hfe", true},   {"new.HFE.gz", true},
        {"new.img.gz", true}, {"new.imd.BZ2", true}, {"new.gz", false}, {"new.txt.gz", false},
    };
    for (const row& r : table) {
        EXPECT_EQ(machine_could_make_image(m.path(r.name).string()), r.could) << r.name;
    }
}

TEST(NamedImages, HostFileOfADosPath) {
    test_machine m;
    fs::create_directories(m.path("work/sub"));
    write_text_file(m.path("work/Disc.imd"), "x");
    fs::create_directories(m.path("floppy"));
    write_text_file(m.path("floppy/on.imd"), "x");
    m.map('B', "floppy");
    const std::string root = m.root().string();
    struct row {
        std::string dos;
        std::string host;  // "" for none
    };
    const std::vector<row> table = {
        {"work\\Disc.imd", root + "/work/Disc.imd"},
        {"WORK\\DISC.IMD", root + "/work/Disc.imd"},  // matched without regard to case
        {"C:" + root + "/work/disc.imd", root + "/work/Disc.imd"},
        {"c:work/sub/../Disc.imd", root + "/work/Disc.imd"},
        {"work\\new.imd", root + "/work/new.imd"},     // a new name, as typed
        {"B:on.imd", root + "/floppy/on.imd"},        // a floppy drive holding a directory
        {"nodir\\new.imd", ""},
        {"A:disc.imd", ""},                          // an empty floppy drive
        {"Q:disc.imd", ""},                          // no such drive
        {"1:disc.imd", ""},
    };
    for (const row& r : table) {
        run_mode.critical_error_code = -1;
        EXPECT_EQ(host_path_of_dos_path(r.dos), r.host) << r.dos;
        EXPECT_EQ(run_mode.critical_error_code, -1) << r.dos << ": a critical error was raised";
    }
}

}  // namespace
}  // namespace kov::testing
