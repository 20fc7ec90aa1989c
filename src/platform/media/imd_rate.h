// The data rate an IMD file records for each track. libdsk keeps one rate
// for 250 and 300 kbit/s and writes every double-density track as mode 4
// (300 kbit/s MFM: a 360K disc in a 1.2 MB drive); the program's discs turn
// at 300 rpm at 250 kbit/s, mode 5.
#pragma once

#include <cstdint>
#include <span>

namespace kov::disc_media {

inline constexpr std::uint8_t imd_mode_250k_mfm = 5;

// Gives every track of 300 kbit/s (mode 4 MFM, mode 1 FM) in an IMD file's
// bytes the rate of 250 kbit/s (mode 5, mode 2); the high-density modes stay.
// False when the bytes are not an IMD file that can be walked to its end;
// they are then unchanged.
bool imd_set_250k_rate(std::span<std::uint8_t> bytes);

}  // namespace kov::disc_media
