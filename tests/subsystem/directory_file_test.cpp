// The reader of KOVYUF.DIR: sector and slot offsets, the directory place of
// the label, the walk of the entries with their slots, and the sectors and
// name records read or written in place.
#include "subsystem/directory_file.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/injected_faults.h"
#include "support/test_machine.h"
#include "support/yuf_image.h"

namespace kov::testing {
namespace {

// Slots 0-8 in use over two directory sectors (slot 3 purged), slot 9 the end
// marker; slot 10 would be live if the walk went past the marker.
image_bytes two_sector_directory() {
    // A sector holds eight slots of 32 bytes, so slots 0 to 7 fill the first directory sector and
    // slots 8 and 9 open the second.
    image_bytes file = directory_file_image({.dir_length = 2});
    const image_view view(file);
    for (std::uint32_t slot = 0; slot < 9; ++slot) {
        const std::string name{'F', static_cast<char>('0' + slot)};
        view.put_entry(slot, image_entry(name, slot == 3 ? image_type_purged : 0x0001, 4 + slot, 1));
    }
    view.put_entry(10, image_entry("AFTER", 0x0001, 20, 1));
    return file;
}

// Walks the directory at `place` and returns slot and name of each entry handed out; how the walk
// ended and the sector it stood in come back through `end` and `last_sector`. The default
// `stop_at` of 99 lies past the 16 slots of two sectors, so such a walk runs to its own end.
std::vector<std::pair<std::uint32_t, std::string>> walk_all(dos_handle file, directory_place place, walk_end& end,
                                                            std::uint32_t& last_sector, std::uint32_t stop_at = 99) {
    std::array<std::uint8_t, directory_sector_size> buffer{};
    directory_walk walk(file, place, buffer);
    std::vector<std::pair<std::uint32_t, std::string>> seen;
    end = walk.each_entry([&](const yuf_dir_entry& entry, std::uint32_t slot) {
        seen.emplace_back(slot, std::string(entry.name()));
        // The entry is recorded before this test, so the slot that stops the walk is still in the
        // list: stopping at 5 gives six entries, 0 to 5.
        return slot != stop_at;
    });
    last_sector = walk.sector();
    return seen;
}

TEST(DirectoryFile, OffsetsOfSectorsSlotsAndNameRecords) {
    // Sectors count from 0 and take 256 bytes: 3 * 256 = 768.
    EXPECT_EQ(directory_sector_offset(3), 768);
    EXPECT_EQ(directory_slot_offset(2, 9), 2 * 256 + 9 * 32);
    EXPECT_EQ(name_record_offset(26, 3), 26 * 256 + 3 * 16);
    const directory_place place{2, 24};
    // The name table follows the directory directly: 2 + 24 = 26. Its 24 sectors of eight slots
    // give the 192 below.
    EXPECT_EQ(place.name_table_sector(), 26u);
    EXPECT_EQ(place.slots(), 192u);
    EXPECT_EQ(place.slot_offset(9), directory_slot_offset(2, 9));
}

TEST(DirectoryFile, PlaceOfTheLabelKeepsTheLow16Bits) {
    test_machine m;
    image_bytes file(256, 0);
    put_label(file, {.dir_start = 0x10002, .dir_length = 0x20003});
    // The first 32 bytes of the label sector are enough here; the file of 31 bytes below gives no
    // place.
    file.resize(32);
    write_bytes(m.path("KOVYUF.DIR"), file);
    dos_file handle(dos_open("KOVYUF.DIR", open_mode::read));
    ASSERT_TRUE(handle);
    const std::optional<directory_place> place = read_directory_place(handle.get());
    ASSERT_TRUE(place.has_value());
    // 0x10002 loses its high half and becomes 2, as 0x20003 becomes 3.
    EXPECT_EQ(place->start, 2);
    EXPECT_EQ(place->length, 3);

    write_bytes(m.path("SHORT.DIR"), image_bytes(31, 0));
    dos_file short_file(dos_open("SHORT.DIR", open_mode::read));
    EXPECT_FALSE(read_directory_place(short_file.get()).has_value());
}

TEST(DirectoryFile, WalkGivesEverySlotToTheEndMarker) {
    test_machine m;
    write_bytes(m.path("KOVYUF.DIR"), two_sector_directory());
    dos_file file(dos_open("KOVYUF.DIR", open_mode::read));
    ASSERT_TRUE(file);
    walk_end end{};
    std::uint32_t sector = 0;
    const auto seen = walk_all(file.get(), {2, 2}, end, sector);
    EXPECT_EQ(end, walk_end::ended);
    ASSERT_EQ(seen.size(), 9u);  // the purged slot 3 too, nothing after the marker
    for (std::uint32_t slot = 0; slot < 9; ++slot) {
        std::string name{'F', static_cast<char>('0' + slot)};
        // Names come back at their full width of ten characters, so "F0" is expected with eight
        // blanks after it.
        name.resize(10, ' ');
        EXPECT_EQ(seen[slot], std::make_pair(slot, name));
    }
    // The marker in slot 9 is the second slot of the second sector, so the walk ends in sector 2 +
    // 9 / 8 = 3.
    EXPECT_EQ(sector, 3u);

    const auto stopped = walk_all(file.get(), {2, 2}, end, sector, 5);
    EXPECT_EQ(end, walk_end::stopped);
    EXPECT_EQ(stopped.size(), 6u);
    // Slot 5 lies in the first sector, so a walk stopped there has not moved on to sector 3.
    EXPECT_EQ(sector, 2u);
}

TEST(DirectoryFile, WalkReadsNoMoreSectorsThanTheLabelGives) {
    test_machine m;
    write_bytes(m.path("KOVYUF.DIR"), two_sector_directory());
    dos_file file(dos_open("KOVYUF.DIR", open_mode::read));
    walk_end end{};
    std::uint32_t sector = 0;
    // A directory of one sector whose every slot is in use has no end marker.
    EXPECT_EQ(walk_all(file.get(), {2, 1}, end, sector).size(), 8u);
    // Running out of the label's sectors counts as a normal end, just as meeting the marker does.
    // Slot 8 is in use in sector 3, but a length of 1 keeps it out.
    EXPECT_EQ(end, walk_end::ended);
    EXPECT_EQ(sector, 2u);
}

TEST(DirectoryFile, WalkOfAFileShorterThanItsDirectoryFails) {
    test_machine m;
    image_bytes bytes = two_sector_directory();
    // That is 1023 bytes, one short of the 1024 that sectors 0 to 3 need.
    bytes.resize(3 * 256 + 255);  // the second directory sector cut short
    write_bytes(m.path("KOVYUF.DIR"), bytes);
    dos_file file(dos_open("KOVYUF.DIR", open_mode::read));
    walk_end end{};
    std::uint32_t sector = 0;
    // The eight entries of the sector that could be read are handed out before the failure. The
    // count is the same as for a one-sector directory, so a caller has to look at `end` to tell a
    // broken list from a complete one.
    EXPECT_EQ(walk_all(file.get(), {2, 2}, end, sector).size(), 8u);
    EXPECT_EQ(end, walk_end::read_failed);
    std::array<std::uint8_t, directory_sector_size> buffer{};
    EXPECT_TRUE(read_directory_sector(file.get(), 2, buffer));
    EXPECT_FALSE(read_directory_sector(file.get(), 3, buffer));
}

// Sector n as far as the file holds it: all of it, the part before the end
// of the file, nothing past the end, and -1 when the read fails.
TEST(DirectoryFile, PartOfASectorIsWhatTheFileHolds) {
    test_machine m;
    image_bytes bytes(2 * 256 + 100);
    // Each byte holds its sector's number plus one, so data from a wrong sector shows, and so does
    // a zero that came from no sector.
    for (std::size_t i = 0; i < bytes.size(); ++i) { bytes[i] = static_cast<std::uint8_t>(i / 256 + 1); }
    write_bytes(m.path("KOVYUF.DIR"), bytes);
    dos_file file(dos_open("KOVYUF.DIR", open_mode::read));
    ASSERT_TRUE(file);
    struct part_case {
        std::uint32_t sector;
        long held;
    };
    for (const part_case c : {part_case{1, 256}, part_case{2, 100}, part_case{3, 0}, part_case{9, 0}}) {
        SCOPED_TRACE("sector " + std::to_string(c.sector));
        std::array<std::uint8_t, directory_sector_size> buffer{};
        // 0xEE occurs nowhere in the file, so the loop below can tell that bytes past the held
        // part are left as they were.
        buffer.fill(0xEE);
        EXPECT_EQ(read_directory_sector_part(file.get(), c.sector, buffer), c.held);
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            const auto expected = static_cast<long>(i) < c.held ? static_cast<std::uint8_t>(c.sector + 1) : 0xEE;
            ASSERT_EQ(buffer[i], expected) << "byte " << i;
        }
        // The whole-sector read accepts no part: it succeeds for sector 1 and fails for the 100
        // bytes of sector 2.
        EXPECT_EQ(read_directory_sector(file.get(), c.sector, buffer), c.held == 256);
    }

    injected_error_guard guard;
    file.close();
    // With a budget of 0 the first read fails although the file still opens. The result of -1
    // keeps that failure apart from 0, which means that the file ends before the sector.
    inject_read_error(m.path("KOVYUF.DIR").string(), 0);
    file = dos_file(dos_open("KOVYUF.DIR", open_mode::read));
    ASSERT_TRUE(file);
    std::array<std::uint8_t, directory_sector_size> buffer{};
    EXPECT_EQ(read_directory_sector_part(file.get(), 1, buffer), -1);
}

// The label sector gives the place from its first 20 bytes on; a shorter
// file or a failed read gives none.
TEST(DirectoryFile, LabelSectorNeedsTheDirectoryFields) {
    test_machine m;
    image_bytes label(256, 0);
    put_label(label, {.dir_start = 3, .dir_length = 5});
    struct label_case {
        std::size_t size;
        bool place;
    };
    for (const label_case c : {label_case{256, true}, label_case{20, true}, label_case{19, false},
                               label_case{0, false}}) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        write_bytes(m.path("KOVYUF.DIR"), image_bytes(label.begin(), label.begin() + static_cast<long>(c.size)));
        dos_file file(dos_open("KOVYUF.DIR", open_mode::read));
        ASSERT_TRUE(file);
        std::array<std::uint8_t, label_size> read{};
        const std::optional<directory_place> place = read_label_sector(file.get(), read);
        ASSERT_EQ(place.has_value(), c.place);
        if (c.place) {
            EXPECT_EQ(place->start, 3);
            EXPECT_EQ(place->length, 5);
            // The comparison covers just the bytes the file had; for the size of 20 the rest of
            // the buffer is not checked.
            EXPECT_TRUE(std::equal(read.begin(), read.begin() + static_cast<long>(c.size), label.begin()));
        }
    }

    injected_error_guard guard;
    write_bytes(m.path("KOVYUF.DIR"), label);
    // The label is whole this time, so the missing place can come from nothing but the failed
    // read.
    inject_read_error(m.path("KOVYUF.DIR").string(), 0);
    dos_file file(dos_open("KOVYUF.DIR", open_mode::read));
    ASSERT_TRUE(file);
    std::array<std::uint8_t, label_size> read{};
    EXPECT_FALSE(read_label_sector(file.get(), read).has_value());
}

// A slot's record goes to its 16 bytes of the table and nowhere else; a
// handle that cannot write it reports so.
TEST(DirectoryFile, NameRecordIsWrittenInPlace) {
    test_machine m;
    const image_bytes before(6 * 256, 0x55);
    write_bytes(m.path("KOVYUF.DIR"), before);
    std::array<std::uint8_t, name_record_size> record{};
    record.fill(0xA1);
    {
        // The block closes the handle before the file is read back by its path.
        dos_file file(dos_open("KOVYUF.DIR", open_mode::read_write));
        ASSERT_TRUE(file);
        ASSERT_TRUE(write_name_record(file.get(), 4, 17, record));
        std::array<std::uint8_t, name_record_size> back{};
        ASSERT_EQ(read_name_record(file.get(), 4, 17, back), record_read::whole);
        EXPECT_EQ(back, record);
    }
    const image_bytes after = read_bytes(m.path("KOVYUF.DIR"));
    ASSERT_EQ(after.size(), before.size());
    // Record 17 begins at 4 * 256 + 17 * 16 = 1296, which is already in sector 5: slots run on
    // across the table's sectors.
    const auto at = static_cast<std::size_t>(name_record_offset(4, 17));
    for (std::size_t i = 0; i < after.size(); ++i) {
        const bool in_record = i >= at && i < at + name_record_size;
        ASSERT_EQ(after[i], in_record ? 0xA1 : 0x55) << "byte " << i;
    }

    dos_file read_only(dos_open("KOVYUF.DIR", open_mode::read));
    ASSERT_TRUE(read_only);
    // Slot 18 still holds 0x55, so a write that got through in spite of the reported failure would
    // change the file and show in the next comparison.
    EXPECT_FALSE(write_name_record(read_only.get(), 4, 18, record));
    EXPECT_EQ(read_bytes(m.path("KOVYUF.DIR")), after);
}

// Copies of one sector from a given sector on, past the 32 of one write too;
// the sectors before them stay as they were.
TEST(DirectoryFile, RepeatedSectorsAreWrittenFromTheirFirst) {
    test_machine m;
    std::array<std::uint8_t, directory_sector_size> sector{};
    // Every byte equals its own index, so a copy written at a shifted offset would not match.
    for (std::size_t i = 0; i < sector.size(); ++i) { sector[i] = static_cast<std::uint8_t>(i); }
    // 0 must write nothing, 32 fills one write exactly, 33 needs a second, and 70 takes three (32
    // + 32 + 6).
    for (const std::uint32_t count : {0u, 1u, 32u, 33u, 70u}) {
        SCOPED_TRACE("count " + std::to_string(count));
        // The file starts each round with two sectors, so writing from sector 2 begins right at
        // its end and makes it grow: a count of 33 gives 35 * 256 = 8960 bytes.
        write_bytes(m.path("KOVYUF.NEW"), image_bytes(2 * 256, 0xC3));
        {
            dos_file file(dos_open("KOVYUF.NEW", open_mode::read_write));
            ASSERT_TRUE(file);
            ASSERT_TRUE(write_directory_sectors(file.get(), 2, sector, count));
        }
        const image_bytes after = read_bytes(m.path("KOVYUF.NEW"));
        ASSERT_EQ(after.size(), (2 + std::size_t{count}) * 256);
        for (std::size_t i = 0; i < after.size(); ++i) {
            // The copies start at byte 512, a multiple of 256, so `i % 256` is the place within
            // the copy.
            ASSERT_EQ(after[i], i < 512 ? 0xC3 : sector[i % 256]) << "byte " << i;
        }
    }
}

}  // namespace
}  // namespace kov::testing
