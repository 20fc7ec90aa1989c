// The data separator's PLL works on whole intervals: each interval is so
// many cells long (the nearest whole number at the current clock), and the
// difference from that whole number corrects the phase at once, in part,
// and the clock slowly.
//
// It runs in fixed point, in cells: the clock is held as cells per
// nanosecond and the phase as a fraction of a cell, both with 40 bits after
// the point. Each transition's cell count needs the clock the one before
// corrected, so that chain sets the speed; in integers it is a multiply,
// adds and shifts, with no division and no rounding of doubles in it.
#include "platform/media/flux_separator.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kov::disc_media {

namespace {

constexpr double phase_gain = 0.65;     // part of a transition's offset taken into the phase
constexpr double frequency_gain = 0.04; // part of it taken into the clock
constexpr double drift_limit = 0.12;    // the period stays within 12 per cent of nominal
// A gap with no transitions (a damaged or unformatted stretch) yields at
// most this many cells: the bitstream of a revolution stays bounded.
constexpr std::int64_t longest_run_cells = 64;

constexpr int point = 40;  // fraction bits of a cell
constexpr std::int64_t one_cell = std::int64_t{1} << point;
constexpr std::int64_t half_cell = one_cell >> 1;
// The phase kept after a transition: (1 - phase_gain) in 16 fraction bits.
constexpr std::int64_t phase_kept = static_cast<std::int64_t>((1.0 - phase_gain) * 65536.0 + 0.5);

// Appends cells to a byte buffer, MSB first, 32 at a time.
class cell_writer {
public:
    explicit cell_writer(std::vector<std::uint8_t>& bytes, std::size_t expected) : bytes_(bytes) {
        bytes_.resize(expected + 8);
    }
    // cells-1 zeros then a one; 1 <= cells <= 64.
    void put(std::int64_t cells) {
        count_ += static_cast<std::size_t>(cells);
        if (cells > 32) {  // a long run: its zeros first, then the rest as usual
            put_zeros(cells - 32);
            cells = 32;
        }
        acc_ = (acc_ << cells) | 1U;
        pending_ += static_cast<unsigned>(cells);
        if (pending_ >= 32) { store(); }
    }
    [[nodiscard]] std::size_t count() const { return count_; }
    // The count of cells written; the buffer is cut to their bytes.
    std::size_t finish() {
        while (pending_ >= 8) {
            pending_ -= 8;
            byte(static_cast<std::uint8_t>(acc_ >> pending_));
        }
        if (pending_ > 0) { byte(static_cast<std::uint8_t>(acc_ << (8 - pending_))); }
        bytes_.resize(used_);
        return count_;
    }

private:
    void put_zeros(std::int64_t zeros) {
        acc_ <<= zeros;  // zeros <= 32 and pending_ < 32: nothing falls out
        pending_ += static_cast<unsigned>(zeros);
        if (pending_ >= 32) { store(); }
    }
    void store() {
        pending_ -= 32;
        const auto word = static_cast<std::uint32_t>(acc_ >> pending_);
        if (used_ + 4 > bytes_.size()) { bytes_.resize(bytes_.size() * 2 + 8); }
        bytes_[used_] = static_cast<std::uint8_t>(word >> 24);
        bytes_[used_ + 1] = static_cast<std::uint8_t>(word >> 16);
        bytes_[used_ + 2] = static_cast<std::uint8_t>(word >> 8);
        bytes_[used_ + 3] = static_cast<std::uint8_t>(word);
        used_ += 4;
    }
    void byte(std::uint8_t b) {
        if (used_ + 1 > bytes_.size()) { bytes_.resize(bytes_.size() * 2 + 8); }
        bytes_[used_++] = b;
    }

    std::vector<std::uint8_t>& bytes_;
    std::size_t used_ = 0;
    std::size_t count_ = 0;
    std::uint64_t acc_ = 0;  // cells not yet stored, the latest in bit 0
    unsigned pending_ = 0;   // how many; below 32 between calls
};

// The PLL's state between stretches of one track's flux.
struct pll {
    std::int64_t clock = 0;    // cells per nanosecond
    std::int64_t carried = 0;  // the phase left over from the last transition
    std::int64_t clock_low = 0;
    std::int64_t clock_high = 0;
    std::int64_t longest_ns = 0;
    // An interval's error e (in cells) over n cells moves the period by
    // e * frequency_gain / n of itself, the clock as much the other way:
    // per n, the clock step for an error of 2^-28 cell, in 2^-36 units of
    // the clock (taken at its nominal rate; the gain differs by the drift).
    std::array<std::int64_t, longest_run_cells + 1> clock_step{};

    explicit pll(double cell_ns) {
        const double nominal = std::ldexp(1.0, point) / cell_ns;
        clock = static_cast<std::int64_t>(nominal);
        clock_low = static_cast<std::int64_t>(nominal / (1.0 + drift_limit));
        clock_high = static_cast<std::int64_t>(nominal / (1.0 - drift_limit));
        for (std::int64_t n = 1; n <= longest_run_cells; ++n) {
            clock_step[static_cast<std::size_t>(n)] =
                static_cast<std::int64_t>(std::ldexp(nominal * frequency_gain / static_cast<double>(n), 36 - 28));
        }
        // Past this, any interval is a lost lock: its cell count is the cap
        // whatever its length, so it is cut here and the products stay in range.
        longest_ns = static_cast<std::int64_t>(
            std::min(4294967295.0, cell_ns * (1.0 + drift_limit) * static_cast<double>(longest_run_cells + 2)));
    }

    void run(std::span<const std::uint32_t> intervals_ns, cell_writer& cells_out) {
        std::int64_t c = clock;  // locals: the loop keeps them in registers
        std::int64_t phase = carried;
        for (const std::uint32_t interval : intervals_ns) {
            if (interval == 0) { continue; }
            const std::int64_t span = std::min<std::int64_t>(interval, longest_ns) * c + phase;
            const std::int64_t whole = (span + half_cell) >> point;
            if (whole > longest_run_cells) {
                phase = 0;  // lost lock: start over at the next transition
                cells_out.put(longest_run_cells);
                continue;
            }
            const std::int64_t cells = std::max<std::int64_t>(whole, 1);
            const std::int64_t error = span - (cells << point);  // within (-1, 1/2] cell
            phase = (error * phase_kept) >> 16;
            c = std::clamp(c - (((error >> 12) * clock_step[static_cast<std::size_t>(cells)]) >> 36), clock_low,
                           clock_high);
            cells_out.put(cells);
        }
        clock = c;
        carried = phase;
    }
};

bool usable_cell(double cell_ns) { return cell_ns >= 1.0 && cell_ns <= 1e6; }

}  // namespace

void separate_flux(std::span<const std::uint32_t> intervals_ns, double cell_ns, mfm_bitstream& out) {
    out.bits.clear();
    out.bit_count = 0;
    if (!usable_cell(cell_ns)) { return; }
    pll separator(cell_ns);
    // Roughly two cells per transition in MFM data; room for three.
    cell_writer cells_out(out.bits, intervals_ns.size() * 3 / 8);
    separator.run(intervals_ns, cells_out);
    out.bit_count = cells_out.finish();
}

void separate_flux(std::span<const std::uint32_t> intervals_ns, double cell_ns, mfm_bitstream& out,
                   std::span<const std::size_t> interval_marks, std::vector<std::size_t>& cells_at_marks) {
    out.bits.clear();
    out.bit_count = 0;
    cells_at_marks.clear();
    if (!usable_cell(cell_ns)) { return; }
    pll separator(cell_ns);
    cell_writer cells_out(out.bits, intervals_ns.size() * 3 / 8);
    std::size_t at = 0;
    for (const std::size_t mark : interval_marks) {
        const std::size_t stop = std::clamp(mark, at, intervals_ns.size());
        separator.run(intervals_ns.subspan(at, stop - at), cells_out);
        at = stop;
        cells_at_marks.push_back(cells_out.count());
    }
    separator.run(intervals_ns.subspan(at), cells_out);
    out.bit_count = cells_out.finish();
}

}  // namespace kov::disc_media
