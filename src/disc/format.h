// Initialise: formatting a floppy as a YUF disc.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "disc/yuf_sectors.h"
#include "ui/operation_status.h"
#include "ui/output_policy.h"

namespace kov {

// Writes the empty volume of a medium type on the freshly formatted disc in
// BIOS drive `drive`: the volume layer's, handed down by whoever starts the
// format (the frame), since the disc layer knows no volume layout.
using empty_volume_writer = std::function<sector_transfer(int drive, int medium_type)>;

// One format of the floppy in a drive. The questions before it (the drive,
// the disc, the medium) are the dialog's (disc/format_dialog.h); the format
// asks nothing.
struct format_request {
    int drive_index = 0;  // BIOS drive, 0 = A:
    int medium_type = 1;  // 1: 5.25" double-sided, 2: 3.5" single-sided, 3: 3.5" double-sided
    int interleave = -1;  // sector step of a track; <= 0: the medium's own
    output_policy policy;  // a command's run writes its progress as lines
    empty_volume_writer write_empty_volume;  // the last step
};
// done, or failed with the message shown.
operation_end format_disc(const format_request& request);

// Sector number of each of the 16 physical slots of a track.
using interleave_table = std::array<std::uint8_t, 16>;
// The step a given interleave comes to: its low 4 bits, 0 taken as 1 (one
// of 0 or less, which asks for none, stays as it is).
int interleave_step(int interleave);
interleave_table build_interleave(int medium_type, int interleave);
int format_one_track(int drive, int head, int cylinder, const interleave_table& sectors);

}  // namespace kov
