// Reading back what check-in left in a KOV subsystem: the entries and
// DOS-name records of its KOVYUF.DIR, and the files' read-only state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "exchange/check_out_fixture.h"
#include "support/test_machine.h"
#include "support/yuf_image.h"

namespace kov::testing {

// A KOVYUF.DIR as read from the disc, with its geometry from the label.
struct directory_view {
    std::vector<std::uint8_t> image;
    std::uint32_t dir_start = 0;
    std::uint32_t dir_length = 0;

    explicit directory_view(const std::filesystem::path& path) : image(read_bytes(path)) {
        if (image.size() >= 32) {
            dir_start = image_reader(image).dir_start();
            dir_length = image_reader(image).dir_length();
        }
    }
    [[nodiscard]] std::uint32_t table_sector() const { return dir_start + dir_length; }
    [[nodiscard]] std::vector<std::uint8_t> slot(std::uint32_t n) const {
        const entry_bytes e = image_reader(image).entry(n);
        return {e.begin(), e.end()};
    }
    [[nodiscard]] std::vector<std::uint8_t> record(std::uint32_t n) const { return image_reader(image).record(n); }
    [[nodiscard]] std::string name(std::uint32_t n) const { return entry_name(image_reader(image).entry(n)); }
    [[nodiscard]] std::uint16_t type(std::uint32_t n) const { return entry_type(image_reader(image).entry(n)); }
    [[nodiscard]] std::uint32_t start(std::uint32_t n) const { return entry_start(image_reader(image).entry(n)); }
    [[nodiscard]] std::uint32_t length(std::uint32_t n) const { return entry_length(image_reader(image).entry(n)); }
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
