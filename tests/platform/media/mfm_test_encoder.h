// A small MFM encoder for the decoder's tests: one track side in the IBM
// System 34 layout, as cells and as flux intervals.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "platform/media/mfm_track.h"

namespace kov::test {

struct test_cells {
    std::vector<std::uint8_t> bits;
    std::size_t count = 0;
    bool last = false;  // the last data bit, for the next clock bit
    void cell(bool one) {
        if (count % 8 == 0) { bits.push_back(0); }
        if (one) { bits.back() = static_cast<std::uint8_t>(bits.back() | (0x80U >> (count % 8))); }
        ++count;
    }
    void byte(std::uint8_t b) {
        for (int i = 7; i >= 0; --i) {
            const bool d = ((b >> i) & 1U) != 0;
            cell(!last && !d);
            cell(d);
            last = d;
        }
    }
    void sync() {  // A1 with its missing clock
        for (int i = 15; i >= 0; --i) { cell(((0x4489U >> i) & 1U) != 0); }
        last = true;
    }
};

struct test_sector {
    std::uint8_t c, h, r, n;
    std::vector<std::uint8_t> data;
    bool bad_id_crc = false;
    bool bad_data_crc = false;
};

inline test_cells encode_test_track(const std::vector<test_sector>& sectors) {
    test_cells t;
    for (int i = 0; i < 80; ++i) { t.byte(0x4E); }
    for (const test_sector& s : sectors) {
        for (int i = 0; i < 12; ++i) { t.byte(0x00); }
        for (int i = 0; i < 3; ++i) { t.sync(); }
        std::vector<std::uint8_t> id = {0xA1, 0xA1, 0xA1, 0xFE, s.c, s.h, s.r, s.n};
        std::uint16_t crc = disc_media::mfm_crc16(id);
        if (s.bad_id_crc) { crc ^= 1; }
        for (std::size_t i = 3; i < id.size(); ++i) { t.byte(id[i]); }
        t.byte(static_cast<std::uint8_t>(crc >> 8));
        t.byte(static_cast<std::uint8_t>(crc));
        for (int i = 0; i < 22; ++i) { t.byte(0x4E); }
        for (int i = 0; i < 12; ++i) { t.byte(0x00); }
        for (int i = 0; i < 3; ++i) { t.sync(); }
        std::vector<std::uint8_t> field = {0xA1, 0xA1, 0xA1, 0xFB};
        field.insert(field.end(), s.data.begin(), s.data.end());
        crc = disc_media::mfm_crc16(field);
        if (s.bad_data_crc) { crc ^= 0x8000; }
        for (std::size_t i = 3; i < field.size(); ++i) { t.byte(field[i]); }
        t.byte(static_cast<std::uint8_t>(crc >> 8));
        t.byte(static_cast<std::uint8_t>(crc));
        for (int i = 0; i < 54; ++i) { t.byte(0x4E); }
    }
    while (t.count < 100000) { t.byte(0x4E); }
    return t;
}

// The intervals between the ones of the cells, each cell `cell_ns` long
// times `speed` (a slow drive gives longer intervals), with uniform jitter
// of up to `jitter_ns` either way.
inline std::vector<std::uint32_t> cells_to_flux(const test_cells& t, double cell_ns, double speed, double jitter_ns,
                                                unsigned seed = 1) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-jitter_ns, jitter_ns);
    std::vector<std::uint32_t> out;
    double since = 0.0;
    for (std::size_t i = 0; i < t.count; ++i) {
        since += cell_ns * speed;
        if (((t.bits[i / 8] >> (7 - i % 8)) & 1U) != 0) {
            const double v = since + noise(random);
            out.push_back(static_cast<std::uint32_t>(v < 1 ? 1 : v));
            since -= v;
        }
    }
    return out;
}

// The same with each transition moved by normal jitter of deviation
// `sigma_ns` (a worn disc, a poor drive: now and then far off).
inline std::vector<std::uint32_t> cells_to_gaussian_flux(const test_cells& t, double cell_ns, double speed,
                                                         double sigma_ns, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, sigma_ns);
    std::vector<std::uint32_t> out;
    double since = 0.0;
    for (std::size_t i = 0; i < t.count; ++i) {
        since += cell_ns * speed;
        if (((t.bits[i / 8] >> (7 - i % 8)) & 1U) != 0) {
            const double v = since + noise(random);
            out.push_back(static_cast<std::uint32_t>(v < 1 ? 1 : v));
            since -= out.back();
        }
    }
    return out;
}

}  // namespace kov::test
