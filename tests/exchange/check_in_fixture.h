// Reading back what check-in left in a KOV subsystem: the entries and
// DOS-name records of its KOVYUF.DIR, and the files' read-only state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "exchange/check_out_fixture.h"
#include "support/test_machine.h"
#include "volume/yuf_volume.h"

namespace kov::testing {

// A KOVYUF.DIR as read from the disc, with its geometry from the label.
struct directory_view {
    std::vector<std::uint8_t> image;
    std::uint32_t dir_start = 0;
    std::uint32_t dir_length = 0;

    explicit directory_view(const std::filesystem::path& path) : image(read_bytes(path)) {
        if (image.size() >= 32) {
            dir_start = get_be32(std::span(image).subspan(8, 4));
            dir_length = get_be32(std::span(image).subspan(16, 4));
        }
    }
    [[nodiscard]] std::uint32_t table_sector() const { return dir_start + dir_length; }
    [[nodiscard]] std::vector<std::uint8_t> slot(std::uint32_t n) const {
        const auto at = image.begin() + static_cast<long>(dir_start * 256 + n * 32);
        return {at, at + 32};
    }
    [[nodiscard]] std::vector<std::uint8_t> record(std::uint32_t n) const {
        const auto at = image.begin() + static_cast<long>(table_sector() * 256 + n * 16);
        return {at, at + 16};
    }
    [[nodiscard]] std::string name(std::uint32_t n) const {
        const std::vector<std::uint8_t> s = slot(n);
        return {s.begin(), s.begin() + 10};
    }
    [[nodiscard]] std::span<const std::uint8_t> field(std::uint32_t n, std::size_t at, std::size_t size) const {
        return std::span(image).subspan(dir_start * 256 + n * 32 + at, size);
    }
    [[nodiscard]] std::uint16_t type(std::uint32_t n) const { return get_be16(field(n, 10, 2)); }
    [[nodiscard]] std::uint32_t start(std::uint32_t n) const { return get_be32(field(n, 12, 4)); }
    [[nodiscard]] std::uint32_t length(std::uint32_t n) const { return get_be32(field(n, 16, 4)); }
    // Bytes 26-31: the volume field and the implementation field.
    [[nodiscard]] std::vector<std::uint8_t> tail(std::uint32_t n) const {
        const std::vector<std::uint8_t> s = slot(n);
        return {s.begin() + 26, s.end()};
    }
};

// data followed by FF up to a whole number of sectors.
inline std::vector<std::uint8_t> padded(std::vector<std::uint8_t> data) {
    data.resize((data.size() + 255) / 256 * 256, 0xFF);
    return data;
}

// n bytes of a recognisable pattern.
inline std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed = 1) {
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i) { b[i] = static_cast<std::uint8_t>(seed + i * 13); }
    return b;
}

}  // namespace kov::testing
