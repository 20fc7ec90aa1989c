// CI onto a YUF disc, the real program: on every kind of image it writes,
// the disc gets what the same CI gives a KOV directory (the entry and the
// data file's bytes), in the first free slot and after the last file, and
// no other sector changes; what cannot be done changes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/binary_run.h"
#include "support/test_machine.h"
#include "support/yuf_image.h"

namespace kov::testing {
namespace {

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t disc_sectors = 1056;    // the volume of medium type 1
constexpr std::uint32_t medium_sectors = 1280;  // its 40 cylinders, two heads
constexpr std::uint16_t type_bin = 0xE971;

// A flat disc of medium type 1: label, directory sectors 2..15, and every
// data sector filled with a byte of its own number, so that a sector
// written where it should not be shows.
image_bytes blank_disc() {
    label_spec spec;
    spec.volume_name = "KOV_A ";
    spec.dir_length = 14;
    spec.size = disc_sectors;
    spec.geometry_fields = true;
    image_bytes image = volume_image(spec, medium_sectors - 16);
    for (std::uint32_t n = 16; n < medium_sectors; ++n) {
        std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(n * image_sector), image_sector,
                    static_cast<std::uint8_t>(n * 7 + 1));
    }
    return image;
}

// The usual disc: ALPHA (3 sectors at 16), then a purged file's slot (2
// sectors at 19, still on the disc), then the end marker.
image_bytes usual_disc() {
    image_bytes image = blank_disc();
    const image_view view(image);
    view.put_entry(0, image_entry("ALPHA", type_bin, 16, 3));
    view.put_entry(1, image_entry("OLD", image_type_purged, 19, 2));
    return image;
}

bytes sectors_of(const bytes& image, std::uint32_t first, std::uint32_t count) {
    const auto at = image.begin() + static_cast<std::ptrdiff_t>(first * image_sector);
    return {at, at + static_cast<std::ptrdiff_t>(count * image_sector)};
}

// The slot of the live entry named `name` (blank-padded), or -1.
int slot_named(const image_bytes& image, const std::string& name) {
    const image_reader reader(image);
    const std::vector<entry_bytes> entries = reader.entries();
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (entry_type(entries[k]) != image_type_purged && entry_name(entries[k]) == name) { return static_cast<int>(k); }
    }
    return -1;
}

// The entry without its start: what a disc's and a directory's check-in of
// one file have alike (the clock is fixed for both).
entry_bytes without_start(entry_bytes e) {
    std::fill_n(e.begin() + 12, 4, std::uint8_t{0});
    return e;
}

// The clock of the runs a test starts, fixed at 5 June 1988, 14:07:09 UTC.
class fixed_clock {
public:
    fixed_clock() { ::setenv("SOURCE_DATE_EPOCH", "581522829", 1); }
    ~fixed_clock() { ::unsetenv("SOURCE_DATE_EPOCH"); }
    fixed_clock(const fixed_clock&) = delete;
    fixed_clock& operator=(const fixed_clock&) = delete;
};

class CheckInDisc : public ::testing::Test {
protected:
    test_machine m;

    binary_result kov(const std::string& arguments) { return run_kov(m, arguments, ""); }

    // The disc in an image of any kind as a flat one (a copy made by Y2Y).
    bytes flat(const std::string& name) {
        if (name.ends_with(".img")) { return read_bytes(m.path(name)); }
        const std::string copy = "flat-" + std::to_string(copies_++) + ".img";
        const binary_result r = kov("Y2Y " + name + " " + copy + " /Q");
        EXPECT_EQ(r.code, 0) << name << ": " << r.err;
        return read_bytes(m.path(copy));
    }
    // The flat disc put into an image of the kind of `name`.
    void make_disc(const std::string& name, const image_bytes& image) {
        if (name.ends_with(".img")) {
            write_bytes(m.path(name), image);
            return;
        }
        write_bytes(m.path("master.img"), image);
        const binary_result r = kov("Y2Y master.img " + name + " /Q");
        ASSERT_EQ(r.code, 0) << name << ": " << r.err;
        fs::remove(m.path("master.img"));
    }

private:
    int copies_ = 0;
};

struct file_case {
    const char* file;
    const char* options;
    const char* name;  // the KOV name derived
    bytes content;
};

bytes bdat_file() {
    bytes b(956, 0x42);  // a header sector and 7 records of 100 bytes
    std::fill_n(b.begin(), 256, std::uint8_t{0});
    store_be32(&b[8], 7);
    return b;
}

bytes numbered(std::size_t n) {
    bytes b(n);
    for (std::size_t i = 0; i < n; ++i) { b[i] = static_cast<std::uint8_t>(i * 13 + 5); }
    return b;
}

const std::vector<file_case>& file_cases() {
    static const std::vector<file_case> cases = {
        {"data.bin", "/B", "DATABIN   ", numbered(1000)},
        {"memo.txt", "/T", "MEMO      ", bytes{'o', 'n', 'e', '\r', '\n', 't', 'w', 'o', '\r', '\n'}},
        {"loader", "/S 00001000 00002000", "SYS_LOADER", numbered(300)},
        {"table.dat", "/D 100", "TABLEDAT  ", bdat_file()},
        // A typed name, cleaned as for a directory (case kept, digits and
        // punctuation "_").
        {"notes.bin", "/B /Nnotes-2", "notes__   ", numbered(256)},
    };
    return cases;
}

TEST_F(CheckInDisc, EveryKindGetsWhatADirectoryGets) {
    const fixed_clock clock;
    for (const file_case& f : file_cases()) { write_bytes(m.path(f.file), f.content); }
    for (const std::string kind : {"imd", "img", "img.gz", "hfe"}) {
        SCOPED_TRACE(kind);
        const std::string disc = "disc." + kind;
        const std::string dir = "dir-" + kind;
        ASSERT_NO_FATAL_FAILURE(make_disc(disc, usual_disc()));
        fs::create_directories(m.path(dir));
        for (const file_case& f : file_cases()) {
            for (const std::string& to : {disc, dir}) {
                const binary_result r = kov(std::string("CI ") + f.file + " " + to + " " + f.options + " /Q");
                ASSERT_EQ(r.code, 0) << f.file << " -> " << to << ": " << r.err;
                EXPECT_EQ(r.err, "") << f.file;
            }
        }
        const image_bytes after = flat(disc);
        const image_bytes directory = read_bytes(m.path(dir + "/KOVYUF.DIR"));
        const image_reader on_disc(after);
        const image_reader in_dir(directory);
        // The first into the purged slot, the others after it; each file
        // after the last, the purged one's sectors (19, 20) included.
        std::uint32_t next_start = 21;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> written;
        for (std::size_t i = 0; i < file_cases().size(); ++i) {
            const file_case& f = file_cases()[i];
            const int slot = slot_named(after, f.name);
            const int dir_slot = slot_named(directory, f.name);
            ASSERT_EQ(slot, static_cast<int>(i) + 1) << f.name;
            ASSERT_GE(dir_slot, 0) << f.name;
            const entry_bytes e = on_disc.entry(static_cast<std::uint32_t>(slot));
            EXPECT_EQ(without_start(e), without_start(in_dir.entry(static_cast<std::uint32_t>(dir_slot)))) << f.name;
            EXPECT_EQ(entry_start(e), next_start) << f.name;
            const bytes data = read_bytes(m.path(dir + "/" + in_dir.record_name(static_cast<std::uint32_t>(dir_slot))));
            EXPECT_EQ(sectors_of(after, entry_start(e), entry_length(e)), data) << f.name;
            written.emplace_back(entry_start(e), entry_length(e));
            next_start += entry_length(e);
        }
        EXPECT_EQ(entry_type(on_disc.entry(static_cast<std::uint32_t>(file_cases().size()) + 1)), image_type_end);
        // No other sector changed: only the new files' and directory sector 2.
        const image_bytes before = usual_disc();
        ASSERT_EQ(after.size(), before.size());
        for (std::uint32_t n = 0; n < medium_sectors; ++n) {
            const bool new_file = std::any_of(written.begin(), written.end(),
                                              [n](const auto& w) { return n >= w.first && n < w.first + w.second; });
            if (new_file || n == 2) { continue; }
            EXPECT_EQ(sectors_of(after, n, 1), sectors_of(before, n, 1)) << "sector " << n;
        }
        const binary_result listed = kov("YUFCAT " + disc);
        EXPECT_EQ(listed.code, 0) << listed.err;
        for (const file_case& f : file_cases()) {
            EXPECT_NE(listed.out.find(std::string(f.name).substr(0, 4)), std::string::npos) << f.name << listed.out;
        }
        const std::string copy = "copy-" + kind;
        fs::create_directories(m.path(copy));
        ASSERT_EQ(kov("Y2D " + disc + " " + copy + " /Q").code, 0);
        const binary_result verified = kov("VERIFY " + copy);
        EXPECT_EQ(verified.code, 0) << verified.out << verified.err;
    }
}

// The end marker's slot: the slot after it reads as an end marker
// afterwards, also in the next directory sector.
TEST_F(CheckInDisc, TheSlotAfterTheEndMarkersReadsAsOneAfterwards) {
    write_bytes(m.path("data.bin"), numbered(600));
    for (const std::uint32_t marker : {2u, 7u}) {
        SCOPED_TRACE(marker);
        image_bytes image = blank_disc();
        const image_view view(image);
        for (std::uint32_t k = 0; k < marker; ++k) {
            view.put_entry(k, image_entry("F" + std::string(1, static_cast<char>('A' + k)), type_bin, 16 + k, 1));
        }
        // What lies behind the marker was never looked at: it may hold anything.
        view.put_entry(marker + 1, image_entry("GHOST", type_bin, 900, 5));
        write_bytes(m.path("disc.img"), image);
        const binary_result r = kov("CI data.bin disc.img /B /Q");
        ASSERT_EQ(r.code, 0) << r.err;
        const image_bytes after = read_bytes(m.path("disc.img"));
        const image_reader reader(after);
        EXPECT_EQ(entry_name(reader.entry(marker)), "DATABIN   ");
        EXPECT_EQ(entry_start(reader.entry(marker)), 16 + marker);
        EXPECT_EQ(reader.entry(marker + 1), template_entry());
        EXPECT_EQ(reader.entries().size(), marker + 1);
    }
}

// /R: the old entry purged, its sectors left as they were, the new file
// after the last one; the new entry takes the first free slot.
TEST_F(CheckInDisc, ReplacingPurgesTheOldEntryAndWritesAtTheEnd) {
    write_bytes(m.path("alpha"), numbered(700));
    image_bytes image = blank_disc();
    const image_view view(image);
    view.put_entry(0, image_entry("GONE", image_type_purged, 16, 1));
    view.put_entry(1, image_entry("ALPHA", type_bin, 17, 3));
    view.put_entry(2, image_entry("BETA", type_bin, 20, 2));
    write_bytes(m.path("disc.img"), image);
    const binary_result r = kov("CI alpha disc.img /B /R /Q");
    ASSERT_EQ(r.code, 0) << r.err;
    const image_bytes after = read_bytes(m.path("disc.img"));
    const image_reader reader(after);
    EXPECT_EQ(entry_name(reader.entry(0)), "ALPHA     ");
    EXPECT_EQ(entry_start(reader.entry(0)), 22u);
    EXPECT_EQ(entry_length(reader.entry(0)), 3u);
    entry_bytes purged = image_entry("ALPHA", image_type_purged, 17, 3);
    EXPECT_EQ(reader.entry(1), purged);
    EXPECT_EQ(reader.entry(2), image_entry("BETA", type_bin, 20, 2));
    bytes expected = numbered(700);
    expected.resize(768, 0xFF);
    EXPECT_EQ(sectors_of(after, 22, 3), expected);
    EXPECT_EQ(sectors_of(after, 16, 6), sectors_of(image, 16, 6));
    EXPECT_EQ(sectors_of(after, 25, medium_sectors - 25), sectors_of(image, 25, medium_sectors - 25));
}

struct refusal {
    const char* name;
    std::function<void(image_bytes&)> disc;
    const char* arguments;
    std::string err;
};

TEST_F(CheckInDisc, WhatCannotBeDoneLeavesTheImageAsItWas) {
    write_bytes(m.path("big.bin"), numbered(2000));  // 8 sectors
    write_bytes(m.path("alpha"), numbered(10));
    const std::vector<refusal> refusals = {
        {"no room",
         [](image_bytes& image) { image_view(image).put_entry(0, image_entry("LAST", type_bin, 16, disc_sectors - 16 - 6)); },
         "CI big.bin disc.img /B",
         "There is not enough space on the YUF disc for this file.\n"
         "\"BIGBIN\" needs 8 sectors; the disc in drive A: has 6 left after its last file.\n"},
        {"directory full",
         [](image_bytes& image) {
             for (std::uint32_t k = 0; k < 112; ++k) {
                 image_view(image).put_entry(k, image_entry("F" + std::to_string(k), type_bin, 16 + k, 1));
             }
         },
         "CI big.bin disc.img /B",
         "The destination YUF directory is full!\n"
         "The directory of the disc in drive A: has 112 entries, every one of them in use.\n"},
        {"name taken", [](image_bytes& image) { image_view(image).put_entry(0, image_entry("ALPHA", type_bin, 16, 1)); },
         "CI alpha disc.img /B", "Duplicate XR BASIC file name: \"ALPHA     \"!\n"},
        // An entry claiming sectors past the disc's end: nothing goes after
        // it, nor over the files before it.
        {"hostile length",
         [](image_bytes& image) {
             image_view(image).put_entry(0, image_entry("SHORT", type_bin, 16, 2));
             image_view(image).put_entry(1, image_entry("HUGE", type_bin, 18, 0xFFFFFFF0u));
         },
         "CI alpha disc.img /B",
         "There is not enough space on the YUF disc for this file.\n"
         "\"ALPHA\" needs 1 sector; the disc in drive A: has 0 left after its last file (its directory names "
         "sectors up to 4294967297, past its last, 1055).\n"},
    };
    for (const refusal& c : refusals) {
        SCOPED_TRACE(c.name);
        image_bytes image = blank_disc();
        c.disc(image);
        write_bytes(m.path("disc.img"), image);
        const binary_result r = kov(c.arguments);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(read_bytes(m.path("disc.img")), image);
    }
    // A write-protected image: refused before anything is written.
    const image_bytes image = usual_disc();
    write_bytes(m.path("locked.img"), image);
    fs::permissions(m.path("locked.img"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const binary_result r = kov("CI alpha locked.img /B");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "The disc in drive A (" + m.path("locked.img").string() +
                         ") is write-protected: the image file has no write permission.\n");
    EXPECT_EQ(read_bytes(m.path("locked.img")), image);
}

// Several files onto one disc, as into a directory; a floppy drive mapped
// to the image is the same disc.
TEST_F(CheckInDisc, SeveralFilesAndADriveLetter) {
    write_bytes(m.path("one.bin"), numbered(100));
    write_bytes(m.path("two.bin"), numbered(300));
    write_bytes(m.path("three.bin"), numbered(50));
    write_bytes(m.path("disc.img"), usual_disc());
    const binary_result r = kov("CI one.bin two.bin disc.img /B /Q");
    ASSERT_EQ(r.code, 0) << r.err;
    const binary_result d = kov("--drive A=disc.img CI three.bin A: /B /Q");
    ASSERT_EQ(d.code, 0) << d.err;
    const image_bytes after = read_bytes(m.path("disc.img"));
    const image_reader reader(after);
    EXPECT_EQ(entry_name(reader.entry(1)), "ONEBIN    ");
    EXPECT_EQ(entry_start(reader.entry(1)), 21u);
    EXPECT_EQ(entry_name(reader.entry(2)), "TWOBIN    ");
    EXPECT_EQ(entry_start(reader.entry(2)), 22u);
    EXPECT_EQ(entry_name(reader.entry(3)), "THREEBIN  ");
    EXPECT_EQ(entry_start(reader.entry(3)), 24u);
}

}  // namespace
}  // namespace kov::testing
