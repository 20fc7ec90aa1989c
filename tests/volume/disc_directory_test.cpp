// A disc's directory held whole: the walk to the end marker, the lookups the
// work on single files makes (a name, a free slot, where a new file goes,
// whether an entry's sectors lie on the disc), hostile labels and entries,
// and a directory sector written back.
#include "volume/disc_directory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/bios_disk.h"
#include "support/yuf_image.h"

namespace kov {
namespace {

struct fixture_entry {
    std::string name;
    std::uint16_t type;
    std::uint32_t start;
    std::uint32_t length;
};

// A 5.25-inch YUF disc (1056 sectors) in the test double, its directory of
// `dir_length` sectors at `dir_start` holding `entries` from slot 0.
struct directory_disc {
    bios_test_disc medium;

    explicit directory_disc(const std::vector<fixture_entry>& entries, std::uint32_t dir_start = 2,
                            std::uint32_t dir_length = 14) {
        medium.format_yuf(1);
        std::vector<std::uint8_t> image = testing::volume_image(
            {.volume_name = "KOV_A ", .dir_start = dir_start, .dir_length = dir_length, .size = 1056}, 0);
        const testing::image_view view(image);
        for (std::size_t slot = 0; slot < entries.size(); ++slot) {
            const fixture_entry& e = entries[slot];
            view.put_entry(static_cast<std::uint32_t>(slot), testing::image_entry(e.name, e.type, e.start, e.length));
        }
        const std::uint32_t sectors = static_cast<std::uint32_t>(image.size() / 256);
        for (std::uint32_t n = 0; n < sectors && n < 1056; ++n) {
            store(n, std::vector<std::uint8_t>(image.begin() + n * 256, image.begin() + (n + 1) * 256));
        }
    }
    std::vector<std::uint8_t>* at(std::uint32_t n) {
        return medium.sector_data(static_cast<int>(n / 32), static_cast<int>(n / 16 % 2), static_cast<int>(n % 16));
    }
    void store(std::uint32_t n, const std::vector<std::uint8_t>& bytes) {
        std::vector<std::uint8_t>* data = at(n);
        ASSERT_NE(data, nullptr) << n;
        std::copy(bytes.begin(), bytes.end(), data->begin());
    }
};

// Eight live files in sector 2, two of them purged, then three in sector 3
// and the end marker; a file of the same name as a purged one after it.
const std::vector<fixture_entry> many = {
    {"ONE", type_bin, 16, 4},    {"GONE", type_purged, 20, 30}, {"TWO", type_ascii, 50, 2},
    {"THREE", type_text, 52, 1}, {"FOUR", type_data, 53, 1},    {"FIVE", type_code, 54, 1},
    {"SIX", type_bin, 55, 1},    {"SEVEN", type_bin, 56, 1},    {"EIGHT", type_bin, 57, 1},
    {"GONE", type_bdat, 58, 3},  {"NINE", type_bin, 61, 1},
};

TEST(DiscDirectory, LookupsOverAWalkToTheEndMarker) {
    directory_disc disc(many);
    disc_directory dir;
    ASSERT_TRUE(read_disc_directory(0, dir).ok());
    EXPECT_EQ(dir.slots(), 112u);
    EXPECT_EQ(dir.used_slots, 11u);
    EXPECT_EQ(find_disc_entry(dir, "GONE      "), 9u);  // the purged one of that name is passed over
    EXPECT_EQ(find_disc_entry(dir, "ONE       "), 0u);
    EXPECT_EQ(find_disc_entry(dir, "one       "), std::nullopt);  // names are matched exactly
    EXPECT_EQ(find_disc_entry(dir, "ONE"), std::nullopt);
    EXPECT_EQ(first_free_disc_slot(dir), 1u);  // the purged slot comes before the end marker's
    EXPECT_EQ(end_of_disc_files(dir), 62u);
    EXPECT_EQ(dir.sector_of(9), 3u);
}

TEST(DiscDirectory, FreeSlotsAndWhereANewFileGoes) {
    {
        directory_disc disc({});
        disc_directory dir;
        ASSERT_TRUE(read_disc_directory(0, dir).ok());
        EXPECT_EQ(first_free_disc_slot(dir), 0u);
        EXPECT_EQ(end_of_disc_files(dir), 16u);  // after the directory of an empty disc
    }
    {
        // The purged file at the end still holds its sectors.
        directory_disc disc({{"A", type_bin, 16, 4}, {"B", type_purged, 100, 50}});
        disc_directory dir;
        ASSERT_TRUE(read_disc_directory(0, dir).ok());
        EXPECT_EQ(end_of_disc_files(dir), 150u);
        EXPECT_EQ(first_free_disc_slot(dir), 1u);
    }
    {
        // Every slot of a one-sector directory live: no end marker, no room.
        std::vector<fixture_entry> full;
        for (std::uint32_t k = 0; k < 8; ++k) { full.push_back({"F" + std::to_string(k), type_bin, 3 + k, 1}); }
        directory_disc disc(full, 2, 1);
        disc_directory dir;
        ASSERT_TRUE(read_disc_directory(0, dir).ok());
        EXPECT_EQ(dir.used_slots, 8u);
        EXPECT_EQ(first_free_disc_slot(dir), std::nullopt);
        EXPECT_EQ(end_of_disc_files(dir), 11u);
    }
    {
        // An entry claiming sectors the disc has not puts the end past it.
        directory_disc disc({{"HUGE", type_bin, 16, 0xFFFFFFFF}});
        disc_directory dir;
        ASSERT_TRUE(read_disc_directory(0, dir).ok());
        EXPECT_EQ(end_of_disc_files(dir), 16u + 0xFFFFFFFFull);
    }
}

TEST(DiscDirectory, EntriesLieOnTheDiscOutsideItsLabelAndDirectory) {
    directory_disc disc({});
    disc_directory dir;
    ASSERT_TRUE(read_disc_directory(0, dir).ok());
    struct bounds_case {
        std::uint32_t start;
        std::uint32_t length;
        bool in_bounds;
    };
    const std::vector<bounds_case> table = {
        {16, 1040, true},         // to the last sector
        {16, 1041, false},        // one past it
        {1055, 1, true},
        {1056, 1, false},
        {0, 1, false},            // the label
        {15, 2, false},           // over the directory's last sector
        {1, 1, true},             // the spare sector, before the directory
        {16, 0xFFFFFFFF, false},  // start + length does not fit 32 bits
        {0xFFFFFFFF, 2, false},
    };
    for (const bounds_case& c : table) {
        std::array<std::uint8_t, 32> bytes{};
        yuf_dir_entry entry{bytes};
        entry.set_type(type_bin);
        entry.set_start(c.start);
        entry.set_length(c.length);
        EXPECT_EQ(disc_entry_in_bounds(dir, entry), c.in_bounds) << c.start << "+" << c.length;
    }
}

TEST(DiscDirectory, UnreadableOrMisplacedDirectoriesAreNamed) {
    {
        directory_disc disc({}, 1000, 100);  // past the end of the disc
        disc_directory dir;
        const disc_directory_result r = read_disc_directory(0, dir);
        EXPECT_EQ(r.end, disc_directory_read::directory_outside);
        EXPECT_EQ(disc_directory_problem(dir, r, 'A'),
                  "Sector 0 of the disc in drive A puts the directory at sectors 1000-1099, outside sectors 1-1055 "
                  "of the disc: the label is damaged.\n");
    }
    {
        directory_disc disc(many);
        disc.medium.fail(0, 0, 3, bios_data_error);
        disc_directory dir;
        const disc_directory_result r = read_disc_directory(0, dir);
        EXPECT_EQ(r.end, disc_directory_read::directory_unreadable);
        EXPECT_EQ(r.failed_sector, 3u);
        EXPECT_EQ(disc_directory_problem(dir, r, 'A'),
                  "Sector 3 of the disc in drive A, in its directory, cannot be read: the disc is damaged.\n");
    }
    {
        directory_disc disc(many);
        disc.medium.fail(0, 0, 0, bios_data_error);
        disc_directory dir;
        const disc_directory_result r = read_disc_directory(0, dir);
        EXPECT_EQ(r.end, disc_directory_read::label_unreadable);
        EXPECT_EQ(disc_directory_problem(dir, r, 'B'),
                  "Sector 0 of the disc in drive B, its label, cannot be read: the disc is damaged.\n");
    }
}

TEST(DiscDirectory, AChangedEntryIsWrittenBackInItsOwnSectorOnly) {
    directory_disc disc(many);
    disc_directory dir;
    ASSERT_TRUE(read_disc_directory(0, dir).ok());
    const std::vector<std::uint8_t> sector_2 = *disc.at(2);
    dir.entry(10).set_type(type_purged);
    ASSERT_TRUE(write_disc_directory_sector(dir, 10).ok());
    EXPECT_EQ(*disc.at(2), sector_2);
    EXPECT_EQ(disc.at(3)->at(2 * 32 + 10), 0);
    EXPECT_EQ(disc.at(3)->at(2 * 32 + 11), 0);
    disc_directory again;
    ASSERT_TRUE(read_disc_directory(0, again).ok());
    EXPECT_EQ(find_disc_entry(again, "NINE      "), std::nullopt);
    EXPECT_EQ(again.used_slots, 11u);
}

}  // namespace
}  // namespace kov
