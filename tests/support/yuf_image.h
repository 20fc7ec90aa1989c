// YUF volumes and KOVYUF.DIR files as the tests build and read them: one
// builder and one reader, written from the byte layout alone (label in
// sector 0, directory of 32-byte entries from the label's start sector,
// DOS-name records of 16 bytes after the directory), never from the
// program's own code, so that a fault in that code cannot hide itself.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kov::testing {

using image_bytes = std::vector<std::uint8_t>;
using entry_bytes = std::array<std::uint8_t, 32>;

inline constexpr std::size_t image_sector = 256;
inline constexpr std::uint16_t image_type_purged = 0x0000;
inline constexpr std::uint16_t image_type_end = 0xFFFF;

// ---- big-endian numbers ----------------------------------------------------------

inline void store_be32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}
inline void store_be16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
inline std::uint32_t load_be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
inline std::uint16_t load_be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// ---- entries ---------------------------------------------------------------------

// Name (blank-padded to 10), type, start and length; bytes 20-31 as given.
inline entry_bytes image_entry(std::string_view name, std::uint16_t type, std::uint32_t start, std::uint32_t length,
                               const std::array<std::uint8_t, 12>& rest = {}) {
    entry_bytes e{};
    std::fill(e.begin(), e.begin() + 10, std::uint8_t{' '});
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 10), e.begin());
    store_be16(&e[10], type);
    store_be32(&e[12], start);
    store_be32(&e[16], length);
    std::copy(rest.begin(), rest.end(), e.begin() + 20);
    return e;
}
// The template entry of an empty slot: blank name, end marker, the rest zero.
inline entry_bytes template_entry() { return image_entry("", image_type_end, 0, 0); }

inline std::string entry_name(const entry_bytes& e) { return {e.begin(), e.begin() + 10}; }
inline std::uint16_t entry_type(const entry_bytes& e) { return load_be16(&e[10]); }
inline std::uint32_t entry_start(const entry_bytes& e) { return load_be32(&e[12]); }
inline std::uint32_t entry_length(const entry_bytes& e) { return load_be32(&e[16]); }

// ---- building --------------------------------------------------------------------

struct label_spec {
    std::string volume_name = "KOV_C ";  // bytes 2-7
    std::uint32_t dir_start = 2;         // bytes 8-11
    std::uint32_t dir_length = 24;       // bytes 16-19
    std::uint32_t size = 0;              // bytes 32-35
    // Bytes 20-21 = 1, tracks per surface and surfaces = 1, as a new
    // volume's label has them; left zero otherwise.
    bool geometry_fields = false;
};

// Sector 0: identifier 80h 00h, then the fields of `spec`, bytes 12-13 10h 00h.
inline void put_label(image_bytes& image, const label_spec& spec) {
    image[0] = 0x80;
    image[1] = 0x00;
    std::copy(spec.volume_name.begin(), spec.volume_name.end(), image.begin() + 2);
    store_be32(&image[8], spec.dir_start);
    image[12] = 0x10;
    store_be32(&image[16], spec.dir_length);
    if (spec.geometry_fields) {
        image[21] = 0x01;
        store_be32(&image[24], 1);
        store_be32(&image[28], 1);
    }
    store_be32(&image[32], spec.size);
}

// `count` directory sectors from `first`, every slot the template entry.
inline void blank_directory_sectors(image_bytes& image, std::uint32_t first, std::uint32_t count) {
    const entry_bytes empty = template_entry();
    for (std::size_t k = 0; k < std::size_t{count} * 8; ++k) {
        std::copy(empty.begin(), empty.end(), image.begin() + static_cast<std::ptrdiff_t>(first * image_sector + k * 32));
    }
}

// Label, zero sectors up to the directory, the directory of template entries,
// then `tail` sectors of `fill`.
inline image_bytes volume_image(const label_spec& spec, std::size_t tail, std::uint8_t fill = 0) {
    const std::size_t head = std::size_t{spec.dir_start} + spec.dir_length;
    image_bytes image((head + tail) * image_sector, fill);
    std::fill(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(head * image_sector), std::uint8_t{0});
    put_label(image, spec);
    blank_directory_sectors(image, spec.dir_start, spec.dir_length);
    return image;
}

// A KOVYUF.DIR as a new one is laid out: the label, the spare sector, the
// directory and a zeroed name table of half a sector per directory sector
// (rounded up).
inline image_bytes directory_file_image(const label_spec& spec) {
    return volume_image(spec, (spec.dir_length + 1u) / 2u);
}

// ---- BDAT files -------------------------------------------------------------------

// Bytes 8-11 of a BDAT file's header sector: the number of logical records.
inline void store_bdat_records(image_bytes& file, std::uint32_t records) { store_be32(&file[8], records); }

// ---- reading (and changing in place) ---------------------------------------------

// A volume or KOVYUF.DIR image, read through its label as every reader does:
// the low 16 bits of directory start and length. image_view may change the
// image in place, image_reader only reads it.
template <class Bytes>
class basic_image_view {
public:
    explicit basic_image_view(Bytes& bytes) : bytes_(bytes) {}

    [[nodiscard]] std::uint32_t dir_start() const { return load_be32(&bytes_[8]) & 0xFFFF; }
    [[nodiscard]] std::uint32_t dir_length() const { return load_be32(&bytes_[16]) & 0xFFFF; }
    [[nodiscard]] std::uint32_t name_table_sector() const { return dir_start() + dir_length(); }
    [[nodiscard]] std::string volume_name() const { return {bytes_.begin() + 2, bytes_.begin() + 8}; }
    // Whether the image holds the whole directory its label claims.
    [[nodiscard]] bool holds_directory() const {
        return bytes_.size() >= 256 && bytes_.size() >= std::size_t{name_table_sector()} * image_sector;
    }

    [[nodiscard]] std::size_t slot_offset(std::uint32_t slot) const {
        return std::size_t{dir_start()} * image_sector + std::size_t{slot} * 32;
    }
    [[nodiscard]] auto* slot_bytes(std::uint32_t slot) const { return bytes_.data() + slot_offset(slot); }
    [[nodiscard]] entry_bytes entry(std::uint32_t slot) const {
        entry_bytes e{};
        std::copy_n(slot_bytes(slot), 32, e.begin());
        return e;
    }
    void put_entry(std::uint32_t slot, const entry_bytes& e) const { std::copy(e.begin(), e.end(), slot_bytes(slot)); }
    void set_type(std::uint32_t slot, std::uint16_t type) const { store_be16(slot_bytes(slot) + 10, type); }

    // Entries in slot order up to the end marker, purged ones included.
    [[nodiscard]] std::vector<entry_bytes> entries() const {
        std::vector<entry_bytes> list;
        for (std::uint32_t k = 0; k < dir_length() * 8; ++k) {
            const entry_bytes e = entry(k);
            if (entry_type(e) == image_type_end) { break; }
            list.push_back(e);
        }
        return list;
    }

    [[nodiscard]] std::size_t record_offset(std::uint32_t slot) const {
        return std::size_t{name_table_sector()} * image_sector + std::size_t{slot} * 16;
    }
    // Bytes 0-14 of a slot's DOS-name record up to the first NUL; byte 15.
    [[nodiscard]] std::string record_name(std::uint32_t slot) const {
        const std::size_t at = record_offset(slot);
        std::string name;
        for (std::size_t i = at; i < at + 15 && bytes_[i] != 0; ++i) { name += static_cast<char>(bytes_[i]); }
        return name;
    }
    [[nodiscard]] std::uint8_t record_flag(std::uint32_t slot) const { return bytes_[record_offset(slot) + 15]; }
    [[nodiscard]] std::vector<std::uint8_t> record(std::uint32_t slot) const {
        const auto at = bytes_.begin() + static_cast<std::ptrdiff_t>(record_offset(slot));
        return {at, at + 16};
    }
    void put_record(std::uint32_t slot, std::string_view name, std::uint8_t flag) const {
        const std::size_t at = record_offset(slot);
        std::copy(name.begin(), name.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
        bytes_[at + 15] = flag;
    }

private:
    Bytes& bytes_;
};
using image_view = basic_image_view<image_bytes>;
using image_reader = basic_image_view<const image_bytes>;

}  // namespace kov::testing
