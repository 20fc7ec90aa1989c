// Initialise: formatting a floppy as a YUF disc.
#pragma once

#include <array>
#include <cstdint>

namespace kov {

// Sector number of each of the 16 physical slots of a track.
extern std::array<std::uint8_t, 16> interleave_table;

int initialise_menu();
int select_medium();  // 1, 2, 3, or -1 for F8
int format_disc();    // uses drive_index, medium_type, interleave
void build_interleave();  // from medium_type and interleave
int format_one_track(int head, int cylinder);

}  // namespace kov
