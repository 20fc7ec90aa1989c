// Initialise: formatting a floppy as a YUF disc.
#pragma once

#include <array>
#include <cstdint>

#include "ui/output_policy.h"

namespace kov {

// The operation (main-menu F1): asks for the drive, the disc and the medium,
// then formats as the request below says. The command INITIALIZE takes its
// request from the presets. 0, or -1 when refused, left or failed.
int initialise_menu(const output_policy& policy);
int select_medium();  // 1, 2, 3, or -1 for F8

// One format of the floppy in a drive.
struct format_request {
    int drive_index = 0;  // BIOS drive, 0 = A:
    int medium_type = 1;  // 1: 5.25" double-sided, 2: 3.5" single-sided, 3: 3.5" double-sided
    int interleave = -1;  // sector step of a track; <= 0: the medium's own
    output_policy policy;  // a command's run writes its progress as lines
};
int format_disc(const format_request& request);

// Sector number of each of the 16 physical slots of a track.
using interleave_table = std::array<std::uint8_t, 16>;
// The step a given interleave comes to: its low 4 bits, 0 taken as 1 (one
// of 0 or less, which asks for none, stays as it is).
int interleave_step(int interleave);
interleave_table build_interleave(int medium_type, int interleave);
int format_one_track(int drive, int head, int cylinder, const interleave_table& sectors);

}  // namespace kov
