// The YUF volume layout: fields, type names, new volumes on disc and in a
// directory file, the label's geometry and the date stamp.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "disc/yuf_sectors.h"
#include "platform/media/bios_disk.h"
#include "platform/dos/dos.h"
#include "ui/process_state.h"
#include "support/sector_transfers.h"
#include "support/test_machine.h"
#include "volume/yuf_volume.h"

namespace kov::testing {
namespace {

using bytes = std::vector<std::uint8_t>;

// Distinct byte values in each field make a swapped or dropped byte show up, and reading back
// through the getter checks both directions against the same storage.
TEST(YufVolume, BigEndianFields) {
    std::array<std::uint8_t, 4> b{};
    put_be32(b, 0x12345678);
    EXPECT_EQ(b, (std::array<std::uint8_t, 4>{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(get_be32(b), 0x12345678u);
    put_be16(b, 0xE971);
    EXPECT_EQ(b[0], 0xE9);
    EXPECT_EQ(b[1], 0x71);
    EXPECT_EQ(get_be16(b), 0xE971);
}

TEST(YufVolume, TypeNames) {
    // Codes without a name come out as signed decimal numbers in five columns: 0x1000 is 4096,
    // padded to " 4096", while 0x8000 is -32768, whose last digit is cut off to leave "-3276".
    const std::pair<std::uint16_t, const char*> cases[] = {
        {0x0001, "ASCII"}, {0xE942, "SYSTM"}, {0xE94B, "Morvo"}, {0xE950, "PROG"},  {0xE961, "BDAT"},
        {0xE971, "BIN"},   {0xEA0A, "Data"},  {0xEA32, "Code"},  {0xEA3E, "Text"},  {0x0000, "NULL"},
        {0x1000, " 4096"}, {0x8000, "-3276"}, {0x0005, "    5"},
    };
    for (const auto& [code, name] : cases) { EXPECT_EQ(type_name(code), name) << std::hex << code; }
    // Unlike type_name, named_type gives an empty string for a code without a name of its own, and
    // also for the purged and end markers, although type_name prints 0x0000 as "NULL".
    EXPECT_EQ(named_type(type_bin), "BIN");
    EXPECT_EQ(named_type(type_purged), "");
    EXPECT_EQ(named_type(type_end), "");
    EXPECT_EQ(named_type(0x1000), "");
}

// The record count is a big-endian field in bytes 8 to 11 of the header. Setting byte 8 to 0xFF
// therefore changes just the top byte, turning 0x01020304 into 0xFF020304.
TEST(YufVolume, BdatHeaderRecordCount) {
    std::array<std::uint8_t, bdat_header_read_size> header{};
    bdat_header{header}.set_record_count(0x01020304);
    EXPECT_EQ(get_be32(std::span(header).subspan(8, 4)), 0x01020304u);
    header[8] = 0xFF;
    EXPECT_EQ(bdat_header_view{header}.record_count(), 0xFF020304u);
}

// Writes through the view are checked against raw sector bytes, which pins the layout on disc.
// Entries are 32 bytes, so slot 2 begins at byte 64: its name fills 64 to 73, its type 74 and 75,
// its start 76 to 79.
TEST(YufVolume, EntryViewFields) {
    std::array<std::uint8_t, 256> sector{};
    yuf_dir_entry e = entry_at(sector, 2);
    e.set_name("MEMO");
    e.set_type(type_bdat);
    e.set_start(0x00010203);
    e.set_length(7);
    e.implementation()[0] = ' ';
    e.implementation()[1] = ' ';
    // The record length in words lies in the third and fourth bytes of the implementation field,
    // after the two bytes set to blanks above.
    put_be16(e.implementation().subspan(2, 2), 128);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sector[64]), 10), "MEMO      ");
    EXPECT_EQ(sector[74], 0xE9);
    EXPECT_EQ(sector[75], 0x61);
    EXPECT_EQ(get_be32(std::span(sector).subspan(76, 4)), 0x00010203u);
    EXPECT_EQ(e.length(), 7u);
    EXPECT_EQ(e.record_words(), 128);
    EXPECT_FALSE(e.protected_file());
    e.implementation()[0] = 'P';
    EXPECT_TRUE(e.protected_file());
    EXPECT_TRUE(e.live());
    // Emptying overwrites the fields set above: the name becomes ten blanks, the type the end
    // marker and the start zero, so the entry no longer counts as live.
    make_empty_entry(e.bytes);
    EXPECT_EQ(e.name(), "          ");
    EXPECT_EQ(e.type(), type_end);
    EXPECT_FALSE(e.live());
    EXPECT_EQ(e.start(), 0u);
}

// The setters are checked against fixed byte offsets first, then the read-only view against the
// same sector, so that a matching mistake in setter and getter cannot hide.
TEST(YufVolume, LabelViewFields) {
    std::array<std::uint8_t, 256> sector{};
    const yuf_volume_label label{sector};
    label.set_directory_start(0x00010002);  // readers keep the low 16 bits
    label.set_directory_length(0x00000118);
    label.set_tracks_per_surface(0x01020304);
    label.set_surfaces(0x05060708);
    label.set_volume_size(0x090A0B0C);
    EXPECT_EQ(get_be32(std::span(sector).subspan(8, 4)), 0x00010002u);
    EXPECT_EQ(get_be32(std::span(sector).subspan(16, 4)), 0x118u);
    EXPECT_EQ(get_be32(std::span(sector).subspan(24, 4)), 0x01020304u);
    EXPECT_EQ(get_be32(std::span(sector).subspan(28, 4)), 0x05060708u);
    EXPECT_EQ(get_be32(std::span(sector).subspan(32, 4)), 0x090A0B0Cu);

    const std::string name = "KOV_C ";
    std::copy(name.begin(), name.end(), sector.begin() + 2);
    sector[36] = 0x88;
    sector[41] = 0x09;
    sector[23] = 0x5A;
    // The view refers to the sector and does not copy it: the identifier byte stored after this
    // line is seen through the same view. The setters above leave the identifier alone, hence the
    // first check is false.
    const yuf_label_view view{sector};
    EXPECT_FALSE(view.has_identifier());
    sector[0] = 0x80;
    EXPECT_TRUE(view.has_identifier());
    EXPECT_EQ(view.volume_name(), "KOV_C ");
    EXPECT_EQ(view.directory_start(), 2);
    EXPECT_EQ(view.directory_length(), 0x118);
    // The end is the first sector after the directory, taken from the 16-bit values: 2 + 0x118 =
    // 0x11A.
    EXPECT_EQ(view.directory_end(), 0x11Au);
    EXPECT_EQ(view.tracks_per_surface(), 0x01020304u);
    EXPECT_EQ(view.surfaces(), 0x05060708u);
    EXPECT_EQ(view.volume_size(), 0x090A0B0Cu);
    EXPECT_EQ(view.date().data(), &sector[36]);
    EXPECT_EQ(view.date().back(), 0x09);
    EXPECT_EQ(view.head().data(), sector.data());
    EXPECT_EQ(view.head().back(), 0x5A);  // byte 23 is the last one taken over
}

TEST(YufVolume, NewDirectoryLength) {
    // These rows fit 12 sectors plus 2 for each full 1024 sectors of the volume, with a ceiling of
    // 24: 5120 gives 12 + 2 * 5 = 22, while 40960 would give 92 and stays at 24.
    const std::pair<std::uint32_t, std::uint16_t> cases[] = {
        {1056, 14}, {2464, 16}, {40960, 24}, {0, 12}, {1023, 12}, {5120, 22}, {6144, 24},
    };
    for (const auto& [sectors, length] : cases) { EXPECT_EQ(new_directory_length(sectors), length) << sectors; }
}

// What makes a label one this system could have written, on a volume of
// 1056 sectors: the identifier, and a directory inside sectors 1..1055.
TEST(YufVolume, LabelFaults) {
    struct label_case {
        const char* what;
        std::array<std::uint8_t, 2> identifier;
        std::uint32_t start;
        std::uint32_t length;
        label_fault fault;
    };
    // On 1056 sectors a directory of 14 may start at 1042, since it ends at 1055; starting at 1043
    // it would need sector 1056. An empty directory passes even at sector 0, and a missing
    // identifier is reported ahead of a misplaced directory.
    const label_case cases[] = {
        {"a new volume's", {0x80, 0x00}, 2, 14, label_fault::none},
        {"directory up to the last sector", {0x80, 0x00}, 1042, 14, label_fault::none},
        {"directory one past the last sector", {0x80, 0x00}, 1043, 14, label_fault::directory_outside},
        {"directory over the label", {0x80, 0x00}, 0, 14, label_fault::directory_outside},
        {"no directory at all", {0x80, 0x00}, 0, 0, label_fault::none},
        {"high bits a reader drops", {0x80, 0x00}, 0x10002, 0x1000E, label_fault::none},
        {"no identifier", {0x00, 0x80}, 2, 14, label_fault::no_identifier},
        {"no identifier, nor a directory inside", {0xFF, 0x00}, 40000, 14, label_fault::no_identifier},
    };
    for (const label_case& c : cases) {
        std::array<std::uint8_t, 256> sector{};
        const yuf_volume_label label{sector};
        std::copy(c.identifier.begin(), c.identifier.end(), label.identifier().begin());
        label.set_directory_start(c.start);
        label.set_directory_length(c.length);
        EXPECT_EQ(yuf_label_fault(yuf_label_view{sector}, 1056), c.fault) << c.what;
    }
}

// Pins the clock through the environment, so that date stamps can be compared byte for byte. The
// variable belongs to the whole process and is removed after each test, or later tests would run
// with the fixed date.
class YufVolumeClock : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("SOURCE_DATE_EPOCH", "1054822029", 1); }  // 5 June 2003 14:07:09
    void TearDown() override { ::unsetenv("SOURCE_DATE_EPOCH"); }
};

// Two decimal digits go in each byte, from year to second, so 14 hours is stored as 0x14 and not
// 0x0E. The year keeps its last two digits.
TEST_F(YufVolumeClock, DateStampIsBcd) {
    std::array<std::uint8_t, 6> stamp{};
    yuf_date_stamp(stamp);
    EXPECT_EQ(stamp, (std::array<std::uint8_t, 6>{0x03, 0x06, 0x05, 0x14, 0x07, 0x09}));
}

// The 32 bytes of an unused directory slot: ten blanks for the name, 0xFFFF as the end marker,
// then zeros. They are written out by hand here, independent of make_empty_entry.
const bytes& empty_entry() {
    static const bytes entry = [] {
        bytes e(32, 0);
        std::fill_n(e.begin(), 10, std::uint8_t{' '});
        e[10] = 0xFF;
        e[11] = 0xFF;
        return e;
    }();
    return entry;
}

// Compares all eight 32-byte slots of a directory sector, so the pointer must have 256 readable
// bytes behind it.
void expect_empty_directory_sector(const std::uint8_t* sector) {
    for (int k = 0; k < 8; ++k) {
        EXPECT_TRUE(std::equal(empty_entry().begin(), empty_entry().end(), sector + 32 * k)) << "entry " << k;
    }
}

TEST_F(YufVolumeClock, EmptyVolumeOnADoubleSidedDisc) {
    test_machine m;
    bios_test_disc disc;
    disc.format_yuf(3);
    std::fill(disc.sector_data(1, 0, 3)->begin(), disc.sector_data(1, 0, 3)->end(), 0xAA);  // logical 18
    set_drive_type(1, 3);
    // The 18 sectors are the label, the spare sector and a directory of 16, the length that a
    // volume of 2464 sectors gets.
    ASSERT_EQ(yuf_write_empty_disc(1, 3), moved(18 * 256));

    const bytes& label = *disc.sector_data(0, 0, 1);
    // The first 36 bytes of the label, up to the date. Drive 1 puts the B in the volume name, and
    // the last four bytes, 0x09A0, are the volume size of 2464 sectors.
    const bytes head{0x80, 0x00, 'K', 'O', 'V', '_', 'B', ' ', 0, 0, 0, 2, 0x10, 0, 0, 0, 0, 0, 0, 16,
                     0,    1,    0,   0,   0,   0,   0,   1,   0, 0, 0, 1, 0,    0, 0x09, 0xA0};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), label.begin()));
    EXPECT_EQ(bytes(label.begin() + 36, label.begin() + 42), (bytes{0x03, 0x06, 0x05, 0x14, 0x07, 0x09}));
    EXPECT_TRUE(std::all_of(label.begin() + 42, label.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(*disc.sector_data(0, 0, 2), bytes(256, 0));
    // This format numbers its sectors from 1, hence the + 1: logical sector 17, the directory's
    // last, is cylinder 0, head 1, sector 2.
    for (int logical = 2; logical <= 17; ++logical) {
        expect_empty_directory_sector(disc.sector_data(logical / 32, logical / 16 % 2, logical % 16 + 1)->data());
    }
    EXPECT_EQ(*disc.sector_data(1, 0, 3), bytes(256, 0xAA));  // data from sector 18 untouched
    EXPECT_EQ(disc.count('w'), 18);
}

TEST(YufVolume, EmptyVolumeOnADiscStopsAtAFailedWrite) {
    test_machine m;
    bios_test_disc disc;
    disc.format_yuf(1);
    disc.fail(0, 0, 3, bios_sector_not_found);
    set_drive_type(0, 1);
    // Sectors count from 0 in this format, so the failure hits the second directory sector, and
    // the result carries the error together with the 768 bytes already written.
    EXPECT_EQ(yuf_write_empty_disc(0, 1), failed_with(bios_sector_not_found, 3 * 256));  // sectors 0..2 went
    EXPECT_EQ(disc.sector_data(0, 0, 0)->at(19), 14);  // the label went first
    // Byte 10 is the high byte of the first slot's type. A written empty slot would hold 0xFF
    // there.
    EXPECT_EQ(disc.sector_data(0, 0, 4)->at(10), 0);   // nothing after the failure
}

TEST(YufVolume, EmptyDirectoryFileOnTenMegabytes) {
    test_machine m;
    // Index 2 is drive C. Ten megabytes are 40960 sectors of 256 bytes, which brings the directory
    // to its longest, 24 sectors.
    machine().free_limit[2] = 10 * 1024 * 1024;
    m.apply();
    dos_file file(dos_create("KOVYUF.DIR"));
    ASSERT_TRUE(file);
    ASSERT_EQ(yuf_write_empty_directory_file(file.get(), "C:"), 0);
    ASSERT_EQ(file.close(), 0);

    const bytes content = read_bytes(m.path("KOVYUF.DIR"));
    ASSERT_EQ(content.size(), 9728u);  // 256 x (2 + 24 + 12)
    EXPECT_EQ(content[6], 'C');
    EXPECT_EQ(get_be32(std::span(content).subspan(16, 4)), 24u);
    // The volume size leaves out the 12 sectors that follow the directory in the file. Those are
    // sectors 26 to 37, checked below to be zeros.
    EXPECT_EQ(get_be32(std::span(content).subspan(32, 4)), 40960u - 12);
    for (int s = 2; s < 26; ++s) { expect_empty_directory_sector(&content[static_cast<std::size_t>(s) * 256]); }
    EXPECT_TRUE(std::all_of(content.begin() + 26 * 256, content.end(), [](std::uint8_t b) { return b == 0; }));
    // Writing the file for a named drive must leave the current drive as it was at the start.
    EXPECT_EQ(dos_get_current_drive(), start_place.start_drive);
}

TEST(YufVolume, ParseLabelFromBufferAndFile) {
    test_machine m;
    std::array<std::uint8_t, 256> label{};
    put_be32(std::span(label).subspan(8, 4), 0x00010002);  // only the low 16 bits count
    put_be32(std::span(label).subspan(16, 4), 16);
    // A label parsed from memory has no file behind it, so the handle stays 0. The next sector is
    // the one after the directory, 2 + 16 = 18.
    const directory_geometry from_buffer = yuf_parse_label(label);
    EXPECT_EQ(from_buffer.start, 2);
    EXPECT_EQ(from_buffer.length, 16);
    EXPECT_EQ(from_buffer.next_sector, 18u);
    EXPECT_EQ(from_buffer.file, 0);

    // Forty bytes are enough for a label file, although the buffer holds a whole sector. Bytes 11
    // and 19 are the low bytes of the big-endian start and length, giving 2 + 24 = 26 as the next
    // sector.
    bytes file_label(40, 0);
    file_label[11] = 2;
    file_label[19] = 24;
    write_bytes(m.path("KOVYUF.DIR"), file_label);
    dos_file file(dos_open("KOVYUF.DIR", open_mode::read));
    ASSERT_TRUE(file);
    std::array<std::uint8_t, 256> buffer{};
    const std::optional<directory_geometry> from_file = yuf_read_label(file.get(), buffer);
    ASSERT_TRUE(from_file);
    EXPECT_EQ(from_file->length, 24);
    EXPECT_EQ(from_file->next_sector16, 26);
    EXPECT_EQ(from_file->file, file.get());

    // Twenty bytes reach just to the end of the directory length, yet such a file is refused as
    // too short for a label.
    write_bytes(m.path("SHORT.DIR"), bytes(20, 0));
    dos_file short_file(dos_open("SHORT.DIR", open_mode::read));
    EXPECT_FALSE(yuf_read_label(short_file.get(), buffer));
}

}  // namespace
}  // namespace kov::testing
