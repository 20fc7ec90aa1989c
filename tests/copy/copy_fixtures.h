// Hand-made YUF disc images and KOV directories for the copy tests, and
// readers of what the copies leave behind.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_machine.h"

namespace kov::testing {

using entry_bytes = std::array<std::uint8_t, 32>;

inline void store_be32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}
inline std::uint32_t load_be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
inline std::uint16_t load_be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// A directory entry; `seed` fills date, volume and implementation fields with
// values a copy has to carry (or restamp).
inline entry_bytes make_entry(std::string_view name, std::uint16_t type, std::uint32_t start, std::uint32_t length,
                              std::uint8_t seed = 0x11) {
    entry_bytes e{};
    std::fill(e.begin(), e.begin() + 10, std::uint8_t{' '});
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 10), e.begin());
    e[10] = static_cast<std::uint8_t>(type >> 8);
    e[11] = static_cast<std::uint8_t>(type);
    store_be32(&e[12], start);
    store_be32(&e[16], length);
    for (int i = 20; i < 32; ++i) { e[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(seed + i); }
    return e;
}
// The template entry of an empty slot: blank name, end marker, the rest zero.
inline entry_bytes empty_entry() {
    entry_bytes e = make_entry("", 0xFFFF, 0, 0);
    std::fill(e.begin() + 20, e.end(), std::uint8_t{0});
    return e;
}
inline std::string entry_name(const entry_bytes& e) { return {e.begin(), e.begin() + 10}; }
inline std::uint16_t entry_type(const entry_bytes& e) { return load_be16(&e[10]); }
inline std::uint32_t entry_start(const entry_bytes& e) { return load_be32(&e[12]); }
inline std::uint32_t entry_length(const entry_bytes& e) { return load_be32(&e[16]); }

// Distinct contents for each file and each of its sectors.
inline std::vector<std::uint8_t> pattern(std::size_t bytes, std::uint8_t seed) {
    std::vector<std::uint8_t> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i) { data[i] = static_cast<std::uint8_t>(seed * 31 + i * 7 + i / 256); }
    return data;
}

inline void blank_directory_sectors(std::vector<std::uint8_t>& image, std::uint32_t first, std::uint32_t count) {
    const entry_bytes empty = empty_entry();
    for (std::uint32_t k = 0; k < count * 8; ++k) {
        std::copy(empty.begin(), empty.end(), image.begin() + (first * 256 + k * 32));
    }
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
        : image(std::size_t{image_sectors} * 256, fill), dir_length(dir_sectors), next_free(2 + dir_sectors) {
        std::fill(image.begin(), image.begin() + 512, std::uint8_t{0});
        image[0] = 0x80;
        std::copy_n("KOV_A ", 6, image.begin() + 2);
        store_be32(&image[8], dir_start);
        image[12] = 0x10;
        store_be32(&image[16], dir_length);
        store_be32(&image[32], image_sectors == 2464 ? 2464 : 1056);
        blank_directory_sectors(image, dir_start, dir_length);
    }
    std::uint8_t* slot(std::uint32_t n) { return &image[(dir_start * 256) + n * 32]; }
    void put_entry(const entry_bytes& e) { std::copy(e.begin(), e.end(), slot(slots++)); }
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
        : bytes(std::size_t{2 + dir_sectors + (dir_sectors + 1) / 2} * 256, 0), dir_length(dir_sectors),
          next_address(2 + dir_sectors) {
        bytes[0] = 0x80;
        std::copy_n("KOV_C ", 6, bytes.begin() + 2);
        store_be32(&bytes[8], 2);
        bytes[12] = 0x10;
        store_be32(&bytes[16], dir_length);
        blank_directory_sectors(bytes, 2, dir_length);
    }
    void put_entry(const entry_bytes& e) {
        std::copy(e.begin(), e.end(), bytes.begin() + (512 + slots * 32));
        ++slots;
    }
    entry_bytes add(std::string_view name, std::uint16_t type, std::uint32_t length, std::uint8_t seed = 0x11) {
        const entry_bytes e = make_entry(name, type, next_address, length, seed);
        put_entry(e);
        next_address += length;
        return e;
    }
    void add_purged() { put_entry(make_entry("GONE", 0x0000, 0, 0)); }
    // A DOS-name record for the slot just added.
    void name_last(std::string_view name, std::uint8_t flag) {
        const std::size_t at = (2 + dir_length) * 256 + (slots - 1) * 16;
        std::copy(name.begin(), name.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        bytes[at + 15] = flag;
    }
    void save(const std::filesystem::path& directory) const { write_bytes(directory / "KOVYUF.DIR", bytes); }
};

// What a KOVYUF.DIR on the host holds.
struct kov_listing {
    std::vector<std::uint8_t> bytes;
    explicit kov_listing(const std::filesystem::path& directory) : bytes(read_bytes(directory / "KOVYUF.DIR")) {}
    std::uint32_t dir_start() const { return load_be32(&bytes[8]) & 0xFFFF; }
    std::uint32_t dir_length() const { return load_be32(&bytes[16]) & 0xFFFF; }
    // Entries in slot order up to the end marker, purged ones included.
    std::vector<entry_bytes> entries() const {
        std::vector<entry_bytes> list;
        for (std::uint32_t k = 0; k < dir_length() * 8; ++k) {
            entry_bytes e{};
            std::copy_n(bytes.begin() + (dir_start() * 256 + k * 32), 32, e.begin());
            if (entry_type(e) == 0xFFFF) { break; }
            list.push_back(e);
        }
        return list;
    }
    std::string record_name(std::uint32_t slot) const {
        const std::size_t at = (dir_start() + dir_length()) * 256 + slot * 16;
        std::string name;
        for (std::size_t i = at; i < at + 15 && bytes[i] != 0; ++i) { name += static_cast<char>(bytes[i]); }
        return name;
    }
    std::uint8_t record_flag(std::uint32_t slot) const {
        return bytes[(dir_start() + dir_length()) * 256 + slot * 16 + 15];
    }
};

// The directory of a disc image on the host, up to its end marker.
inline std::vector<entry_bytes> disc_entries(const std::vector<std::uint8_t>& image) {
    const std::uint32_t start = load_be32(&image[8]) & 0xFFFF;
    const std::uint32_t length = load_be32(&image[16]) & 0xFFFF;
    std::vector<entry_bytes> list;
    for (std::uint32_t k = 0; k < length * 8; ++k) {
        entry_bytes e{};
        std::copy_n(image.begin() + (start * 256 + k * 32), 32, e.begin());
        if (entry_type(e) == 0xFFFF) { break; }
        list.push_back(e);
    }
    return list;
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

}  // namespace kov::testing
