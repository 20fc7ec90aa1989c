// Hand-made YUF disc images and KOV directories for the copy tests, and
// readers of what the copies leave behind (built and read by support/yuf_image.h).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"
#include "support/test_machine.h"
#include "support/yuf_image.h"

namespace kov::testing {

// A directory entry; `seed` fills date, volume and implementation fields with
// values a copy has to carry (or restamp).
inline entry_bytes make_entry(std::string_view name, std::uint16_t type, std::uint32_t start, std::uint32_t length,
                              std::uint8_t seed = 0x11) {
    std::array<std::uint8_t, 12> rest{};
    for (std::size_t i = 0; i < rest.size(); ++i) { rest[i] = static_cast<std::uint8_t>(seed + 20 + i); }
    return image_entry(name, type, start, length, rest);
}
inline entry_bytes empty_entry() { return template_entry(); }

// Distinct contents for each file and each of its sectors.
inline std::vector<std::uint8_t> pattern(std::size_t bytes, std::uint8_t seed) {
    std::vector<std::uint8_t> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i) { data[i] = static_cast<std::uint8_t>(seed * 31 + i * 7 + i / 256); }
    return data;
}

// A flat disc image (sectors in logical order) with a YUF volume built by hand.
struct yuf_disc {
    std::vector<std::uint8_t> image;
    std::uint32_t dir_start = 2;
    std::uint32_t dir_length;
    std::uint32_t next_free;
    std::uint32_t slots = 0;

    // 2464 image sectors make a 3.5-inch double-sided disc, 1280 a 5.25-inch one.
    explicit yuf_disc(std::uint32_t image_sectors = 2464, std::uint32_t dir_sectors = 16, std::uint8_t fill = 0xE5)
        : image(volume_image({.volume_name = "KOV_A ",
                              .dir_length = dir_sectors,
                              .size = image_sectors == 2464 ? 2464u : 1056u},
                             image_sectors - 2 - dir_sectors, fill)),
          dir_length(dir_sectors), next_free(2 + dir_sectors) {}
    std::uint8_t* slot(std::uint32_t n) { return image_view(image).slot_bytes(n); }
    void put_entry(const entry_bytes& e) { image_view(image).put_entry(slots++, e); }
    // A file of `length` sectors whose contents are pattern(length * 256, seed).
    entry_bytes add_file(std::string_view name, std::uint16_t type, std::uint32_t length, std::uint8_t seed) {
        const entry_bytes e = make_entry(name, type, next_free, length, seed);
        put_entry(e);
        const auto data = pattern(std::size_t{length} * 256, seed);
        std::copy(data.begin(), data.end(), image.begin() + next_free * 256);
        next_free += length;
        return e;
    }
    void add_purged() { put_entry(make_entry("GONE", 0x0000, 0, 0)); }
    void save(const std::filesystem::path& path) const { write_bytes(path, image); }
};

// A KOVYUF.DIR built by hand: label, spare sector, directory, name table.
struct kov_dir_file {
    std::vector<std::uint8_t> bytes;
    std::uint32_t dir_length;
    std::uint32_t next_address;
    std::uint32_t slots = 0;

    explicit kov_dir_file(std::uint32_t dir_sectors = 24)
        : bytes(directory_file_image({.dir_length = dir_sectors})), dir_length(dir_sectors),
          next_address(2 + dir_sectors) {}
    void put_entry(const entry_bytes& e) { image_view(bytes).put_entry(slots++, e); }
    entry_bytes add(std::string_view name, std::uint16_t type, std::uint32_t length, std::uint8_t seed = 0x11) {
        const entry_bytes e = make_entry(name, type, next_address, length, seed);
        put_entry(e);
        next_address += length;
        return e;
    }
    void add_purged() { put_entry(make_entry("GONE", 0x0000, 0, 0)); }
    // A DOS-name record for the slot just added.
    void name_last(std::string_view name, std::uint8_t flag) { image_view(bytes).put_record(slots - 1, name, flag); }
    void save(const std::filesystem::path& directory) const { write_bytes(directory / "KOVYUF.DIR", bytes); }
};

// What a KOVYUF.DIR on the host holds.
struct kov_listing {
    std::vector<std::uint8_t> bytes;
    explicit kov_listing(const std::filesystem::path& directory) : bytes(read_bytes(directory / "KOVYUF.DIR")) {}
    std::uint32_t dir_start() const { return image_reader(bytes).dir_start(); }
    std::uint32_t dir_length() const { return image_reader(bytes).dir_length(); }
    // Entries in slot order up to the end marker, purged ones included.
    std::vector<entry_bytes> entries() const { return image_reader(bytes).entries(); }
    std::string record_name(std::uint32_t slot) const { return image_reader(bytes).record_name(slot); }
    std::uint8_t record_flag(std::uint32_t slot) const { return image_reader(bytes).record_flag(slot); }
};

// The directory of a disc image on the host, up to its end marker.
inline std::vector<entry_bytes> disc_entries(const std::vector<std::uint8_t>& image) {
    return image_reader(image).entries();
}
inline std::vector<std::uint8_t> disc_file(const std::vector<std::uint8_t>& image, const entry_bytes& e) {
    const auto first = image.begin() + std::ptrdiff_t{entry_start(e)} * 256;
    return {first, first + std::ptrdiff_t{entry_length(e)} * 256};
}

// Logical sector n of a 3.5-inch double-sided disc: 16 sectors numbered from
// 1 a track, head 0 and head 1 of a cylinder consecutive.
struct medium_address {
    int cylinder, head, sector;
};
inline medium_address address_of(std::uint32_t n) {
    const auto track = static_cast<int>(n / 16);
    return {track / 2, track % 2, static_cast<int>(n % 16) + 1};
}

inline bool host_readonly(const std::filesystem::path& p) {
    using std::filesystem::perms;
    return (std::filesystem::status(p).permissions() & (perms::owner_write | perms::group_write | perms::others_write)) ==
           perms::none;
}

// Two directories of drive C:, src and dst, on a machine whose C: reports
// room enough for any copy of the tests.
class directory_copy_test : public ::testing::Test {
protected:
    test_machine m;
    void SetUp() override {
        machine().free_limit[2] = 10'000'000;
        m.apply();
        std::filesystem::create_directories(m.path("src"));
        std::filesystem::create_directories(m.path("dst"));
    }
};

}  // namespace kov::testing
