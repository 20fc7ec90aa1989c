// A YUF disc held in memory for the whole run, in the place of an image file:
// drive A: of the disc target reads it through the disk service as it would
// read a flat image of the same bytes (256-byte sectors in logical order,
// the sector numbers and tracks of its layout). An input then costs a copy of
// its own bytes instead of a file written, read whole, parsed and freed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/media/bios_disk.h"

namespace kov::fuzzing {

class memory_disc final : public disk_medium {
public:
    // type 1 (40 cylinders, two heads), 2 (70, one head) or 3 (77, two heads,
    // sectors numbered from 1); 16 sectors a track.
    explicit memory_disc(int type)
        : cylinders_(type == 3 ? 77 : type == 2 ? 70 : 40),
          heads_(type == 2 ? 1 : 2),
          base_(type == 3 ? 1 : 0),
          bytes_(static_cast<std::size_t>(cylinders_ * heads_) * 16 * sector_size, 0) {}

    [[nodiscard]] std::size_t size() const { return bytes_.size(); }

    // The disc becomes `start` followed by zeros. Only what the last input
    // (or the program) changed is cleared, not the whole disc.
    void load(std::span<const std::uint8_t> start) {
        const std::size_t n = std::min(start.size(), bytes_.size());
        std::copy_n(start.begin(), n, bytes_.begin());
        if (changed_end_ > n) { std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(n),
                                          bytes_.begin() + static_cast<std::ptrdiff_t>(changed_end_), 0); }
        changed_end_ = n;
    }

    int read(int cylinder, int head, int sector, int size_code, std::span<std::uint8_t> data) override {
        const long offset = find(cylinder, head, sector, size_code, data.size());
        if (offset < 0) { return static_cast<int>(-offset); }
        std::copy_n(bytes_.begin() + offset, sector_size, data.begin());
        return bios_ok;
    }
    int write(int cylinder, int head, int sector, int size_code, std::span<const std::uint8_t> data) override {
        const long offset = find(cylinder, head, sector, size_code, data.size());
        if (offset < 0) { return static_cast<int>(-offset); }
        std::copy_n(data.begin(), sector_size, bytes_.begin() + offset);
        changed_end_ = std::max(changed_end_, static_cast<std::size_t>(offset) + sector_size);
        return bios_ok;
    }
    // The operations fuzzed with this disc only read it; a format would make
    // another layout, which this disc cannot hold. Refused as on a
    // write-protected disc.
    int format(int, int, std::span<const sector_address>, int, std::uint8_t) override {
        return bios_write_protected;
    }

private:
    static constexpr std::size_t sector_size = 256;

    // The sector's offset, or minus the status a flat image gives for it.
    [[nodiscard]] long find(int cylinder, int head, int sector, int size_code, std::size_t length) const {
        if (cylinder < 0 || cylinder >= cylinders_ || head < 0 || head >= heads_) { return -bios_no_address_mark; }
        if (sector < base_ || sector >= base_ + 16 || size_code != 1) { return -bios_sector_not_found; }
        if (length != sector_size) { return -bios_data_error; }
        const long track = static_cast<long>(cylinder) * heads_ + head;
        return (track * 16 + (sector - base_)) * static_cast<long>(sector_size);
    }

    int cylinders_;
    int heads_;
    int base_;
    std::vector<std::uint8_t> bytes_;
    std::size_t changed_end_ = 0;  // bytes_ past this are zeros
};

}  // namespace kov::fuzzing
