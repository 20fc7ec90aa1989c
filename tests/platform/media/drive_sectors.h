// Every sector a disc image gives in drive A, read through its medium: the
// tests compare discs of different kinds sector for sector with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/media/bios_disk.h"
#include "platform/media/floppy_images.h"
#include "support/test_machine.h"

namespace kov::testing {

using sector_key = std::tuple<int, int, int>;  // cylinder, head, sector number
using read_sectors = std::map<sector_key, std::pair<int, std::vector<std::uint8_t>>>;

// The image put in drive A; of its first `cylinders` cylinders, both heads,
// sector numbers 0..31, every sector that is there (any status but "not
// found" and "no address mark"), with its status and, when read, its bytes.
inline read_sectors sectors_in_drive_a(test_machine& m, const std::filesystem::path& image, int cylinders) {
    m.map('A', image);
    read_sectors found;
    disk_medium* medium = floppy_medium(0);
    EXPECT_NE(medium, nullptr);
    for (int c = 0; medium != nullptr && c < cylinders; ++c) {
        for (int h = 0; h < 2; ++h) {
            for (int r = 0; r < 32; ++r) {
                std::vector<std::uint8_t> data(256);
                const int status = medium->read(c, h, r, 1, data);
                if (status != bios_sector_not_found && status != bios_no_address_mark) {
                    found[{c, h, r}] = {status, status == bios_ok ? data : std::vector<std::uint8_t>{}};
                }
            }
        }
    }
    machine_end_operation();
    return found;
}

}  // namespace kov::testing
