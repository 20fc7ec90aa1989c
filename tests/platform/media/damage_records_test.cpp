// The marks of sectors that did not read, put into IMD and EDSK files as
// libdsk lays them out: only the named sectors change, and a file that is
// not walked to its end, or lacks a named sector, is left as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/damage_records.h"

namespace kov::disc_media {
namespace {

using bytes = std::vector<std::uint8_t>;

// An IMD file of one track (cylinder 2, head 1) of three sectors numbered
// 4, 0, 9: a data record, a compressed one and an unavailable one.
bytes imd_file() {
    const std::string comment = "IMD 1.18: test\r\n\x1A";
    bytes file(comment.begin(), comment.end());
    file.insert(file.end(), {5, 2, 1, 3, 1, 4, 0, 9});
    file.push_back(1);
    file.insert(file.end(), 256, 0x42);
    file.insert(file.end(), {2, 0xE5, 0});
    return file;
}

// An EDSK file of one track (cylinder 0, head 0) of two 256-byte sectors, 1 and 2.
bytes edsk_file() {
    bytes file(256, 0);
    const std::string mark = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
    std::copy(mark.begin(), mark.end(), file.begin());
    file[0x30] = 1;
    file[0x31] = 1;
    file[0x34] = 3;  // 256 of track information, 512 of data
    bytes track(3 * 256, 0);
    const std::string info = "Track-Info\r\n";
    std::copy(info.begin(), info.end(), track.begin());
    track[0x14] = 1;
    track[0x15] = 2;
    for (std::uint8_t s = 0; s < 2; ++s) {
        const std::size_t at = 0x18 + s * 8u;
        track[at + 2] = static_cast<std::uint8_t>(s + 1);
        track[at + 3] = 1;
        track[at + 7] = 1;  // 256 bytes
    }
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

TEST(DamageRecords, ImdRecordsOfTheNamedSectorsBecomeDataErrors) {
    const bytes original = imd_file();
    const std::size_t first_record = original.size() - 256 - 1 - 3;
    struct row {
        std::set<sector_place> sectors;
        bool marked;
        std::vector<std::pair<std::size_t, std::uint8_t>> changed;  // where, and what it becomes
    };
    const row rows[] = {
        {{{2, 1, 4}}, true, {{first_record, 5}}},
        {{{2, 1, 0}, {2, 1, 4}}, true, {{first_record, 5}, {first_record + 257, 6}}},
        {{{2, 1, 9}}, false, {}},   // unavailable: nothing to mark
        {{{2, 0, 4}}, false, {}},   // another head
        {{{2, 1, 4}, {3, 1, 4}}, false, {}},  // one is not there: nothing marked
    };
    for (const row& r : rows) {
        bytes file = original;
        EXPECT_EQ(imd_mark_data_errors(file, r.sectors), r.marked) << r.sectors.size();
        bytes expected = original;
        for (const auto& [at, value] : r.changed) { expected[at] = value; }
        EXPECT_EQ(file, expected) << r.sectors.size();
    }
    bytes cut = original;
    cut.resize(cut.size() - 2);
    EXPECT_FALSE(imd_mark_data_errors(cut, {{2, 1, 0}}));
}

TEST(DamageRecords, EdskSectorsGetTheDataErrorStatusBytes) {
    const bytes original = edsk_file();
    bytes file = original;
    ASSERT_TRUE(edsk_mark_data_errors(file, {{0, 0, 2}}));
    bytes expected = original;
    expected[256 + 0x18 + 8 + 4] = 0x20;
    expected[256 + 0x18 + 8 + 5] = 0x20;
    EXPECT_EQ(file, expected);

    file = original;
    EXPECT_FALSE(edsk_mark_data_errors(file, {{0, 0, 3}}));
    EXPECT_EQ(file, original);
    bytes other = original;
    other[0] = 'M';  // not an EDSK file
    EXPECT_FALSE(edsk_mark_data_errors(other, {{0, 0, 1}}));
}

}  // namespace
}  // namespace kov::disc_media
