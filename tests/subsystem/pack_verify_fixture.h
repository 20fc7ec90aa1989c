// Small KOV subsystems for the verify and pack tests: a KOVYUF.DIR built
// byte by byte (label, spare sector, directory, DOS-name table) and its data
// files, all in the test machine's current directory.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_machine.h"
#include "support/yuf_image.h"

namespace kov::testing {

struct fixture_entry {
    std::string name;                  // blank-padded to 10
    std::uint16_t type = 0x0001;       // ASCII; 0 for a purged slot
    std::uint32_t length = 1;          // sectors
    std::uint32_t start = 0;           // 0: the end of the entry before
    std::uint16_t record_words = 0;    // bytes 30-31
};

struct fixture_record {
    std::string name;
    std::uint8_t flag = 0;  // 1 = generated name
};

struct fixture_directory {
    std::uint16_t dir_length = 2;
    std::vector<fixture_entry> entries;             // slot 0, 1, ...
    std::map<std::uint32_t, fixture_record> records;  // slot -> stored DOS name
};

inline constexpr std::uint16_t fixture_dir_start = 2;
inline constexpr std::array<std::uint8_t, 6> fixture_date{0x88, 0x06, 0x05, 0x14, 0x07, 0x09};

inline std::vector<std::uint8_t> fixture_entry_bytes(const fixture_entry& e, std::uint32_t start) {
    std::array<std::uint8_t, 12> rest{};
    std::copy(fixture_date.begin(), fixture_date.end(), rest.begin());
    rest[8] = ' ';
    rest[9] = ' ';
    store_be16(&rest[10], e.record_words);
    const entry_bytes bytes = image_entry(e.name, e.type, start, e.length, rest);
    return {bytes.begin(), bytes.end()};
}

inline std::vector<std::uint8_t> build_directory_file(const fixture_directory& d) {
    std::vector<std::uint8_t> file =
        directory_file_image({.dir_start = fixture_dir_start, .dir_length = d.dir_length, .geometry_fields = true});
    const image_view view(file);
    std::uint32_t next = fixture_dir_start + std::uint32_t{d.dir_length};
    for (std::size_t slot = 0; slot < d.entries.size(); ++slot) {
        const fixture_entry& e = d.entries[slot];
        const std::uint32_t start = e.start != 0 ? e.start : next;
        const std::vector<std::uint8_t> bytes = fixture_entry_bytes(e, start);
        std::copy(bytes.begin(), bytes.end(), view.slot_bytes(static_cast<std::uint32_t>(slot)));
        if (e.type != image_type_purged) { next = start + e.length; }
    }
    for (const auto& [slot, record] : d.records) { view.put_record(slot, record.name, record.flag); }
    return file;
}

// Writes KOVYUF.DIR into directory (relative to the test root, "" = root).
inline std::vector<std::uint8_t> write_directory_file(const test_machine& m, const fixture_directory& d,
                                                      const std::string& directory = "") {
    std::vector<std::uint8_t> bytes = build_directory_file(d);
    write_bytes(m.path(directory) / "KOVYUF.DIR", bytes);
    return bytes;
}

// A data file of `sectors` sectors, each byte its sector number + seed.
inline std::vector<std::uint8_t> data_file(std::uint32_t sectors, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(sectors * 256u);
    for (std::size_t i = 0; i < bytes.size(); ++i) { bytes[i] = static_cast<std::uint8_t>(seed + i / 256); }
    return bytes;
}

// The 32 bytes of a slot of a directory file image.
inline std::vector<std::uint8_t> slot_bytes(const std::vector<std::uint8_t>& file, std::uint32_t slot) {
    const auto at = file.begin() + static_cast<long>(fixture_dir_start * 256 + slot * 32);
    return {at, at + 32};
}

// The 16 bytes of a DOS-name record of a directory file image.
inline std::vector<std::uint8_t> record_bytes(const std::vector<std::uint8_t>& file, std::uint16_t dir_length,
                                              std::uint32_t slot) {
    const auto at = file.begin() + static_cast<long>((fixture_dir_start + dir_length) * 256 + slot * 16);
    return {at, at + 16};
}

inline std::vector<std::uint8_t> plain_record(const std::string& name, std::uint8_t flag = 0) {
    std::vector<std::uint8_t> bytes(16, 0);
    std::copy(name.begin(), name.end(), bytes.begin());
    bytes[15] = flag;
    return bytes;
}

}  // namespace kov::testing
