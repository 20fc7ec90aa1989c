// The data separator's PLL works on whole intervals: each interval is so
// many cells long (the nearest whole number at the current clock), and the
// difference from that whole number corrects the phase, in part, and the
// clock slowly. It runs in two gears: while it locks (at the start, and
// after a stretch with no transitions) it follows quickly, so that a drive
// some per cent off speed is caught within a few hundred transitions; then
// it holds the clock and the phase steady, taking only a small part of
// each transition's offset, so that the jitter of one transition does not
// move where the next is measured from (with a transition's position off
// by up to a quarter cell either way, a quick loop misreads many more).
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

// The gains: the part of a transition's offset taken into the phase, and
// the part taken into the clock; locking, then locked.
constexpr double locking_phase_gain = 0.65;
constexpr double locking_frequency_gain = 0.04;
constexpr double locked_phase_gain = 0.1;
constexpr double locked_frequency_gain = 0.003;
// Transitions in the locking gear: the gap before the first sector holds
// more than a thousand.
constexpr int locking_transitions = 300;
// Locked, the offsets of transitions stay well inside a cell: when their
// average size (over some 32 transitions) passes this part of a cell, the
// lock was false or is lost, and the separator locks again from the
// nominal clock.
constexpr double lost_lock_offset = 0.2;
constexpr double drift_limit = 0.12;    // the period stays within 12 per cent of nominal
// A gap with no transitions (a damaged or unformatted stretch) yields at
// most this many cells: the bitstream of a revolution stays bounded.
constexpr std::int64_t longest_run_cells = 64;

constexpr int point = 40;  // fraction bits of a cell
constexpr std::int64_t one_cell = std::int64_t{1} << point;
constexpr std::int64_t half_cell = one_cell >> 1;
// The phase kept after a transition: (1 - phase gain) in 16 fraction bits.
constexpr std::int64_t kept_of(double gain) { return static_cast<std::int64_t>((1.0 - gain) * 65536.0 + 0.5); }
constexpr std::int64_t locking_phase_kept = kept_of(locking_phase_gain);
constexpr std::int64_t locked_phase_kept = kept_of(locked_phase_gain);
constexpr std::int64_t lost_lock_error = static_cast<std::int64_t>(lost_lock_offset * static_cast<double>(one_cell));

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
    int locking_left = locking_transitions;
    std::int64_t offset_average = 0;  // of the offsets' sizes, while locked
    std::int64_t nominal_clock = 0;
    double nominal_cell_ns = 0;
    std::int64_t clock_low = 0;
    std::int64_t clock_high = 0;
    std::int64_t longest_ns = 0;
    // An interval's error e (in cells) over n cells moves the period by
    // e * gain / n of itself, the clock as much the other way: per n, the
    // clock step for an error of 2^-28 cell, in 2^-36 units of the clock
    // (taken at its nominal rate; the gain differs by the drift). One table
    // per gear.
    using steps = std::array<std::int64_t, longest_run_cells + 1>;
    steps locking_step{};
    steps locked_step{};

    explicit pll(double cell_ns) { set_nominal(cell_ns); }

    // The cell the clock is held near from here on. A new nominal more than
    // half a per cent away from the last starts the clock there.
    void set_nominal(double cell_ns) {
        const double nominal = std::ldexp(1.0, point) / cell_ns;
        if (nominal_cell_ns == 0 || std::abs(cell_ns / nominal_cell_ns - 1.0) > 0.005) {
            clock = static_cast<std::int64_t>(nominal);
        }
        nominal_cell_ns = cell_ns;
        nominal_clock = static_cast<std::int64_t>(nominal);
        clock_low = static_cast<std::int64_t>(nominal / (1.0 + drift_limit));
        clock_high = static_cast<std::int64_t>(nominal / (1.0 - drift_limit));
        clock = std::clamp(clock, clock_low, clock_high);
        for (std::int64_t n = 1; n <= longest_run_cells; ++n) {
            const double per_cell = std::ldexp(nominal / static_cast<double>(n), 36 - 28);
            locking_step[static_cast<std::size_t>(n)] = static_cast<std::int64_t>(per_cell * locking_frequency_gain);
            locked_step[static_cast<std::size_t>(n)] = static_cast<std::int64_t>(per_cell * locked_frequency_gain);
        }
        // Past this, any interval is a lost lock: its cell count is the cap
        // whatever its length, so it is cut here and the products stay in range.
        longest_ns = static_cast<std::int64_t>(
            std::min(4294967295.0, cell_ns * (1.0 + drift_limit) * static_cast<double>(longest_run_cells + 2)));
    }

    void run(std::span<const std::uint32_t> intervals_ns, cell_writer& cells_out) {
        std::int64_t c = clock;  // locals: the loop keeps them in registers
        std::int64_t phase = carried;
        int locking = locking_left;
        std::int64_t average = offset_average;
        for (const std::uint32_t interval : intervals_ns) {
            if (interval == 0) { continue; }
            const std::int64_t span = std::min<std::int64_t>(interval, longest_ns) * c + phase;
            const std::int64_t whole = (span + half_cell) >> point;
            if (whole > longest_run_cells) {
                phase = 0;  // lost lock: start over at the next transition
                locking = locking_transitions;
                cells_out.put(longest_run_cells);
                continue;
            }
            const std::int64_t cells = std::max<std::int64_t>(whole, 1);
            const std::int64_t error = span - (cells << point);  // within (-1, 1/2] cell
            const bool quick = locking > 0;
            locking -= quick ? 1 : 0;
            phase = (error * (quick ? locking_phase_kept : locked_phase_kept)) >> 16;
            const std::int64_t step = (quick ? locking_step : locked_step)[static_cast<std::size_t>(cells)];
            c = std::clamp(c - (((error >> 12) * step) >> 36), clock_low, clock_high);
            cells_out.put(cells);
            average += quick ? -average : ((error < 0 ? -error : error) - average) >> 5;
            if (average > lost_lock_error) {
                locking = locking_transitions;
                c = nominal_clock;
                average = 0;
            }
        }
        clock = c;
        carried = phase;
        locking_left = locking;
        offset_average = average;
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

void separate_flux(std::span<const std::uint32_t> intervals_ns, std::span<const double> stretch_cell_ns,
                   mfm_bitstream& out, std::span<const std::size_t> interval_marks,
                   std::vector<std::size_t>& cells_at_marks) {
    out.bits.clear();
    out.bit_count = 0;
    cells_at_marks.clear();
    const auto cell_of = [&](std::size_t stretch) {
        return stretch_cell_ns.empty() ? 0.0 : stretch_cell_ns[std::min(stretch, stretch_cell_ns.size() - 1)];
    };
    for (std::size_t i = 0; i <= interval_marks.size(); ++i) {
        if (!usable_cell(cell_of(i))) { return; }
    }
    pll separator(cell_of(0));
    cell_writer cells_out(out.bits, intervals_ns.size() * 3 / 8);
    std::size_t at = 0;
    for (std::size_t i = 0; i < interval_marks.size(); ++i) {
        const std::size_t stop = std::clamp(interval_marks[i], at, intervals_ns.size());
        separator.run(intervals_ns.subspan(at, stop - at), cells_out);
        at = stop;
        cells_at_marks.push_back(cells_out.count());
        separator.set_nominal(cell_of(i + 1));
    }
    separator.run(intervals_ns.subspan(at), cells_out);
    out.bit_count = cells_out.finish();
}

}  // namespace kov::disc_media
