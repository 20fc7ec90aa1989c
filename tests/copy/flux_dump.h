// Test images of a medium type 1 YUF disc (40 cylinders, two heads,
// sectors 0..15): the sector order of an IMD file's tracks, and the SCP
// dump of a disc as a drive reads it, with chosen sectors broken.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "platform/media/drive_sectors.h"
#include "platform/media/mfm_test_encoder.h"

namespace kov::testing {

inline constexpr int cylinders = 40;  // medium type 1: 40 cylinders, two heads, sectors 0..15

// The order of the sectors in each track of an IMD file (its numbering maps).
inline std::vector<std::vector<std::uint8_t>> imd_orders(const std::vector<std::uint8_t>& file) {
    std::vector<std::vector<std::uint8_t>> orders;
    std::size_t at = 0;
    while (at < file.size() && file[at] != 0x1A) { ++at; }
    for (++at; at + 5 <= file.size();) {
        const std::size_t count = file[at + 3];
        const std::uint8_t head = file[at + 2];
        orders.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at + 5),
                            file.begin() + static_cast<std::ptrdiff_t>(at + 5 + count));
        at += 5 + count * (1 + ((head & 0x80) != 0) + ((head & 0x40) != 0));
        for (std::size_t i = 0; i < count && at < file.size(); ++i) {
            const std::uint8_t type = file[at++];
            if (type != 0) { at += type % 2 == 1 ? 256 : 1; }
        }
    }
    return orders;
}

// The SCP dump of the master disc as a drive reads it, two revolutions of
// each track in the order of the master's tracks, with the data CRC of the
// `bad` sectors broken in both, and the ID CRC of the `late` ones broken in
// the first (they read in the second only).
inline std::vector<std::uint8_t> damaged_dump(const read_sectors& master,
                                              const std::vector<std::vector<std::uint8_t>>& orders,
                                              const std::set<sector_key>& bad, const std::set<sector_key>& late = {}) {
    constexpr int revolutions = 2;
    const std::array<std::uint8_t, 16> header = {'S', 'C', 'P', 0x19, 0x80, revolutions, 0, 0, 0x01};
    std::vector<std::uint8_t> file(header.size() + 168 * 4, 0);
    std::copy(header.begin(), header.end(), file.begin());
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) { file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i)); }
    };
    int last = 0;
    for (int c = 0; c < cylinders; ++c) {
        for (int h = 0; h < 2; ++h) {
            const auto revolution_flux = [&](int rev) {
                std::vector<test::test_sector> sectors;
                for (const std::uint8_t r : orders.at(static_cast<std::size_t>(c * 2 + h))) {
                    test::test_sector s{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(h), r, 1,
                                        master.at({c, h, r}).second};
                    s.bad_data_crc = bad.contains({c, h, r});
                    s.bad_id_crc = rev == 0 && late.contains({c, h, r});
                    sectors.push_back(s);
                }
                return test::cells_to_flux(test::encode_test_track(sectors), 2000, 1.0, 0);
            };
            const int track = c * 2 + h;
            last = track;
            const std::size_t start = file.size();
            put32(16 + static_cast<std::size_t>(track) * 4, static_cast<std::uint32_t>(start));
            file.insert(file.end(), {'T', 'R', 'K', static_cast<std::uint8_t>(track)});
            const std::size_t entries = file.size();
            file.resize(file.size() + revolutions * 12, 0);
            for (int rev = 0; rev < revolutions; ++rev) {
                const std::vector<std::uint32_t> flux = revolution_flux(rev);
                std::uint32_t ticks = 0;
                const std::size_t data = file.size();
                for (const std::uint32_t ns : flux) {
                    const std::uint32_t t = (ns + 12) / 25;
                    ticks += t;
                    file.push_back(static_cast<std::uint8_t>(t >> 8));
                    file.push_back(static_cast<std::uint8_t>(t));
                }
                put32(entries + static_cast<std::size_t>(rev) * 12, ticks);
                put32(entries + static_cast<std::size_t>(rev) * 12 + 4, static_cast<std::uint32_t>(flux.size()));
                put32(entries + static_cast<std::size_t>(rev) * 12 + 8, static_cast<std::uint32_t>(data - start));
            }
        }
    }
    file[7] = static_cast<std::uint8_t>(last);
    return file;
}

}  // namespace kov::testing
