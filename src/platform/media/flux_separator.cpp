// The data separator's PLL works on whole intervals: each interval is so
// many cells long (the nearest whole number at the current clock), and the
// difference from that whole number corrects the phase at once, in part,
// and the clock's period slowly.
#include "platform/media/flux_separator.h"

#include <algorithm>
#include <cmath>

namespace kov::disc_media {

namespace {

constexpr double phase_gain = 0.65;     // part of a transition's offset taken into the phase
constexpr double frequency_gain = 0.04; // part of it taken into the period
constexpr double drift_limit = 0.12;    // the period stays within 12 per cent of nominal
// A gap with no transitions (a damaged or unformatted stretch) yields at
// most this many cells: the bitstream of a revolution stays bounded.
constexpr std::uint32_t longest_run_cells = 64;

// x rounded to the nearest whole number, ties to even: what nearbyint gives
// in the default rounding mode, without a call into the maths library on the
// separator's critical path. Adding 1.5 * 2^52 leaves no fraction bits, so the
// addition itself rounds (SSE2 doubles, no wider intermediates); exact for 0 <= x < 2^51 (a span of cells is far
// smaller: an interval of at most 2^32 ns).
inline double round_to_whole(double x) {
    constexpr double shifter = 6755399441055744.0;  // 1.5 * 2^52
    return (x + shifter) - shifter;  // not folded: IEEE arithmetic forbids it
}

}  // namespace

void separate_flux(std::span<const std::uint32_t> intervals_ns, double cell_ns, mfm_bitstream& out) {
    out.bits.clear();
    out.bit_count = 0;
    if (!(cell_ns > 0.0)) { return; }
    // Roughly two cells per transition in MFM data; reserve for three.
    out.bits.reserve(intervals_ns.size() * 3 / 8 + 8);
    const double low = cell_ns * (1.0 - drift_limit);
    const double high = cell_ns * (1.0 + drift_limit);
    double period = cell_ns;
    double inverse = 1.0 / period;
    double carried = 0.0;  // the phase offset left over from the last transition
    std::uint64_t acc = 0;  // cells not yet stored, the latest in bit 0
    unsigned pending = 0;
    std::size_t count = 0;
    for (const std::uint32_t interval : intervals_ns) {
        if (interval == 0) { continue; }
        const double span = static_cast<double>(interval) + carried;
        const double cells_f = round_to_whole(span * inverse);
        const std::uint32_t cells =
            cells_f < 1.0 ? 1U : cells_f > longest_run_cells ? longest_run_cells : static_cast<std::uint32_t>(cells_f);
        const double error = span - static_cast<double>(cells) * period;
        if (cells_f <= longest_run_cells) {
            carried = error * (1.0 - phase_gain);
            period = std::clamp(period + error * frequency_gain / static_cast<double>(cells), low, high);
            inverse = 1.0 / period;
        } else {
            carried = 0.0;  // lost lock: start over at the next transition
        }
        // cells-1 zeros then a one; cells <= 64, so split before shifting.
        if (pending + cells > 56) {
            while (pending >= 8) {
                pending -= 8;
                out.bits.push_back(static_cast<std::uint8_t>(acc >> pending));
            }
        }
        if (cells >= 57) {
            // Only when a long gap meets a nearly empty accumulator: zeros first.
            acc <<= 32;
            pending += 32;
            while (pending >= 8) {
                pending -= 8;
                out.bits.push_back(static_cast<std::uint8_t>(acc >> pending));
            }
            acc = (acc << (cells - 32)) | 1U;
            pending += cells - 32;
        } else {
            acc = (acc << cells) | 1U;
            pending += cells;
        }
        count += cells;
    }
    while (pending >= 8) {
        pending -= 8;
        out.bits.push_back(static_cast<std::uint8_t>(acc >> pending));
    }
    if (pending > 0) { out.bits.push_back(static_cast<std::uint8_t>(acc << (8 - pending))); }
    out.bit_count = count;
}

}  // namespace kov::disc_media
