// A data separator: flux transition intervals in, MFM cells out. A digital
// PLL recovers the cell clock (phase and frequency correction) so that a
// drive running a few per cent off speed, or a jittery dump, still yields
// the cells the disc was written with. The caller gives the nominal cell,
// scaled by the drive's speed where the dump tells it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kov::disc_media {

// Cells of one revolution, MSB first, as mfm_decode_track takes them.
struct mfm_bitstream {
    std::vector<std::uint8_t> bits;
    std::size_t bit_count = 0;
};

// The nominal cell of a double-density disc at 250 kbit/s: 2 us.
inline constexpr double mfm_dd_cell_ns = 2000.0;

// Turns intervals between flux transitions (nanoseconds; a zero interval
// is ignored) into cells. cell_ns is the nominal cell length; the clock may
// drift from it by up to about 10 per cent. Appends to out (cleared first).
// A cell_ns outside 1 ns to 1 ms yields no cells.
void separate_flux(std::span<const std::uint32_t> intervals_ns, double cell_ns, mfm_bitstream& out);

// As above, one pass over all the flux, and for each interval index in
// interval_marks (ascending) the count of cells made before that interval:
// where each revolution begins in the cells, given where it begins in the
// flux. The stretches between the marks may each have their own nominal
// cell (a drive's speed differs a little from one revolution to the next):
// stretch_cell_ns[i] is the cell of the stretch before mark i, the last
// entry standing for any stretch after it. No cells when it is empty.
void separate_flux(std::span<const std::uint32_t> intervals_ns, std::span<const double> stretch_cell_ns,
                   mfm_bitstream& out, std::span<const std::size_t> interval_marks,
                   std::vector<std::size_t>& cells_at_marks);

[[nodiscard]] inline mfm_bitstream separate_flux(std::span<const std::uint32_t> intervals_ns,
                                                 double cell_ns = mfm_dd_cell_ns) {
    mfm_bitstream out;
    separate_flux(intervals_ns, cell_ns, out);
    return out;
}

}  // namespace kov::disc_media
