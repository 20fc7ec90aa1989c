/*
 * Checks the MFM decoder and the flux separator by round trips: known sectors are encoded as
 * cells, read back and compared with what went in. The decoder tests pass the cells straight to
 * mfm_decode_track. The separator's sector tests first turn them into flux with drift or jitter,
 * so the separator has to rebuild the cells before the same decoder sees them. The noise comes
 * from fixed seeds, which makes a failure repeatable. One group also compares the separator with a
 * simple phase-tracking loop on the same flux.
 */
#include "platform/media/mfm_track.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "platform/media/flux_medium.h"
#include "platform/media/flux_separator.h"
#include "platform/media/mfm_test_encoder.h"

namespace kov::disc_media {
namespace {

std::vector<test::test_sector> sixteen_sectors(std::uint8_t cylinder, std::uint8_t head) {
    std::vector<test::test_sector> out;
    for (std::uint8_t r = 1; r <= 16; ++r) {
        std::vector<std::uint8_t> data(256);
        // Wraps modulo 256. As 7 is odd, a sector holds each byte value once, and r * 13 gives the
        // sixteen sectors of a track different starts, so data attached to the wrong sector fail
        // the comparison. On cylinder 5, sector 1 begins 18, 25, 32.
        for (std::size_t i = 0; i < data.size(); ++i) { data[i] = static_cast<std::uint8_t>(i * 7 + r * 13 + cylinder); }
        out.push_back({cylinder, head, r, 1, data});
    }
    return out;
}

TEST(MfmCrc, MatchesTheControllersFieldCrc) {
    // The ID field A1 A1 A1 FE 00 00 01 02 carries CRC CA 6F on a PC disc.
    const std::vector<std::uint8_t> id = {0xA1, 0xA1, 0xA1, 0xFE, 0, 0, 1, 2};
    EXPECT_EQ(mfm_crc16(id), 0xCA6F);
    const std::vector<std::uint8_t> with_crc = {0xA1, 0xA1, 0xA1, 0xFE, 0, 0, 1, 2, 0xCA, 0x6F};
    // Running the CRC over a field and its own CRC, high byte first, leaves 0, so a field can be
    // checked without splitting off its last two bytes.
    EXPECT_EQ(mfm_crc16(with_crc), 0);
}

TEST(MfmDecode, FindsEverySectorWithItsDataAndCrcs) {
    auto sectors = sixteen_sectors(5, 1);
    // Indexes count from 0, so this is sector 4. Only the stored CRC is altered, which is why its
    // data must still compare equal below.
    sectors[3].bad_data_crc = true;
    sectors[9].bad_id_crc = true;
    const test::test_cells cells = test::encode_test_track(sectors);
    const auto found = mfm_decode_track(cells.bits, cells.count);
    ASSERT_EQ(found.size(), 16U);
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(found[i].cylinder, 5);
        EXPECT_EQ(found[i].head, 1);
        EXPECT_EQ(found[i].sector, i + 1);
        EXPECT_EQ(found[i].size_code, 1);
        EXPECT_EQ(found[i].id_crc_ok, i != 9);
        // A sector with a bad ID CRC must still be listed with its ID bytes; what it holds as data
        // is left open here.
        if (i == 9) { continue; }
        EXPECT_TRUE(found[i].has_data);
        EXPECT_EQ(found[i].data_crc_ok, i != 3);
        EXPECT_EQ(found[i].data, sectors[i].data);
    }
    EXPECT_LT(found[0].bit_offset, found[1].bit_offset);
}

TEST(MfmDecode, SyncRunsCountAMarkNoSectorUsed) {
    const test::test_cells cells = test::encode_test_track(sixteen_sectors(2, 0));
    const auto found = mfm_decode_track(cells.bits, cells.count);
    ASSERT_EQ(found.size(), 16U);
    EXPECT_EQ(mfm_count_sync_runs(cells.bits, cells.count), 32U);  // an ID and a data field each
    // Cut inside the sixth ID field: five sectors, and one more run.
    const std::size_t cut = found[5].bit_offset + 16 * 5;
    // The bits still hold the whole track, so only the count tells the decoder where to stop. A
    // byte takes 16 cells: the cut falls 5 bytes past the offset, and the 11 runs are two for each
    // of five sectors and one for the cut ID.
    EXPECT_EQ(mfm_decode_track(cells.bits, cut).size(), 5U);
    EXPECT_EQ(mfm_count_sync_runs(cells.bits, cut), 11U);
}

TEST(MfmDecode, AnyAlignmentAndATruncatedStream) {
    const test::test_cells cells = test::encode_test_track(sixteen_sectors(0, 0));
    // Three stray cells in front: the sync marks still find the bytes.
    test::test_cells shifted;
    shifted.cell(false);
    shifted.cell(true);
    shifted.cell(false);
    for (std::size_t i = 0; i < cells.count; ++i) { shifted.cell(((cells.bits[i / 8] >> (7 - i % 8)) & 1U) != 0); }
    EXPECT_EQ(mfm_decode_track(shifted.bits, shifted.count).size(), 16U);
    // Cut in the middle of the fifth data field: four whole sectors, a fifth with bad data.
    const auto whole = mfm_decode_track(cells.bits, cells.count);
    // The data start less than 50 bytes after the ID mark and are 256 bytes long, so 150 bytes on
    // is well inside them.
    const std::size_t cut = whole[4].bit_offset + 16 * 150;
    const auto part = mfm_decode_track(cells.bits, cut);
    ASSERT_EQ(part.size(), 5U);
    EXPECT_TRUE(part[3].data_crc_ok);
    EXPECT_FALSE(part[4].data_crc_ok);
    // The count claims more cells than the empty buffer holds; the result must be no sectors.
    EXPECT_TRUE(mfm_decode_track({}, 1000).empty());
}

// A speed above 1 means longer intervals, hence a slower drive. The jitter is the greatest shift
// of a transition either way.
struct flux_case {
    const char* what;
    double speed;
    double jitter_ns;
};

class SeparatorCase : public testing::TestWithParam<flux_case> {};

TEST_P(SeparatorCase, RecoversEverySector) {
    const flux_case& c = GetParam();
    const auto sectors = sixteen_sectors(3, 0);
    const test::test_cells cells = test::encode_test_track(sectors);
    // Without noise the intervals are 4000, 6000 or 8000 ns. A shifted transition lengthens one
    // interval and shortens the next, so with 450 ns of jitter an interval can be 900 ns off,
    // close to the half cell of 1000 ns where rounding goes wrong.
    const auto flux = test::cells_to_flux(cells, 2000.0, c.speed, c.jitter_ns);
    const mfm_bitstream stream = separate_flux(flux);
    const auto found = mfm_decode_track(stream.bits, stream.bit_count);
    ASSERT_EQ(found.size(), 16U);
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_TRUE(found[i].data_crc_ok) << i;
        EXPECT_EQ(found[i].data, sectors[i].data) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Drift, SeparatorCase,
                         testing::Values(flux_case{"exact", 1.0, 0}, flux_case{"slow3", 1.03, 0},
                                         flux_case{"fast3", 0.97, 0}, flux_case{"slow6jitter", 1.06, 300},
                                         flux_case{"fast6jitter", 0.94, 300}, flux_case{"jitter", 1.0, 450},
                                         flux_case{"slow10", 1.10, 100}, flux_case{"fast10", 0.90, 100}),
                         [](const auto& param_info) { return std::string(param_info.param.what); });

TEST(Separator, SlowDriftWithinARevolution) {
    const auto sectors = sixteen_sectors(1, 1);
    const test::test_cells cells = test::encode_test_track(sectors);
    auto flux = test::cells_to_flux(cells, 2000.0, 1.0, 200);
    // The speed wanders from 4 per cent slow to 4 per cent fast over the track.
    for (std::size_t i = 0; i < flux.size(); ++i) {
        // A 4000 ns interval becomes 4160 at the start and about 3840 at the end, so one fixed
        // period does not suit the whole track.
        const double f = 1.04 - 0.08 * static_cast<double>(i) / static_cast<double>(flux.size());
        flux[i] = static_cast<std::uint32_t>(flux[i] * f);
    }
    const mfm_bitstream stream = separate_flux(flux);
    const auto found = mfm_decode_track(stream.bits, stream.bit_count);
    ASSERT_EQ(found.size(), 16U);
    for (const auto& s : found) { EXPECT_TRUE(s.data_crc_ok) << int{s.sector}; }
}

// Where a revolution begins in the cells is the separator's own count at
// that interval: the first revolution's cells are exactly those it makes
// from that revolution's flux alone, and the sectors of each revolution lie
// between its start and the next.
TEST(Separator, RevolutionStartsAreItsOwnCellCounts) {
    const auto sectors = sixteen_sectors(2, 1);
    const test::test_cells cells = test::encode_test_track(sectors);
    std::vector<std::uint32_t> flux;
    std::vector<std::size_t> ends;
    for (unsigned r = 0; r < 3; ++r) {
        const auto one = test::cells_to_flux(cells, 2000.0, 1.0 + 0.01 * r, 150, r + 1);
        flux.insert(flux.end(), one.begin(), one.end());
        // Each end is an index into the joined flux, one past the revolution's last interval.
        ends.push_back(flux.size());
    }
    track_cells whole;
    cells_of_flux(flux, ends, whole);
    ASSERT_EQ(whole.revolution_starts.size(), 3U);
    const mfm_bitstream first = separate_flux(std::span(flux).first(ends[0]));
    EXPECT_EQ(whole.revolution_starts[1], first.bit_count);
    // The last byte may be partly filled, and in the joined stream the next revolution's cells
    // fill the rest. A revolution of 99998 cells has 12499 whole bytes to compare and 6 cells left
    // over.
    const std::size_t full_bytes = first.bit_count / 8;
    EXPECT_TRUE(std::equal(first.bits.begin(), first.bits.begin() + static_cast<std::ptrdiff_t>(full_bytes),
                           whole.stream.bits.begin()));
    const auto found = mfm_decode_track(whole.stream.bits, whole.stream.bit_count);
    // Extra finds are allowed here; the loop below counts only good data, and its half-open ranges
    // put a sector in one revolution at most.
    ASSERT_GE(found.size(), 48U);
    for (std::size_t r = 0; r < 3; ++r) {
        const std::size_t begin = whole.revolution_starts[r];
        const std::size_t end = r + 1 < 3 ? whole.revolution_starts[r + 1] : whole.stream.bit_count;
        const auto in = std::count_if(found.begin(), found.end(), [&](const mfm_sector& s) {
            return s.data_crc_ok && s.bit_offset >= begin && s.bit_offset < end;
        });
        EXPECT_EQ(in, 16) << "revolution " << r;
    }
}

// A plain phase-tracking loop, as a careful reader writes one: each
// interval rounded to whole cells at the current period, a small part of
// the offset taken into the phase and less into the period.
mfm_bitstream plain_loop(std::span<const std::uint32_t> flux, double cell_ns) {
    mfm_bitstream out;
    double period = cell_ns;
    double phase = 0;
    const auto put = [&](long cells) {
        for (long i = 0; i < cells; ++i) {
            if (out.bit_count % 8 == 0) { out.bits.push_back(0); }
            // An interval of n cells is n - 1 zeros and then a one, packed from the high bit down.
            if (i == cells - 1) { out.bits.back() = static_cast<std::uint8_t>(out.bits.back() | (0x80U >> (out.bit_count % 8))); }
            ++out.bit_count;
        }
    };
    for (const std::uint32_t interval : flux) {
        const double t = interval + phase;
        // The lower limit gives a zero interval one cell and keeps the divisions by the cell count
        // valid; the upper one bounds what a huge interval adds.
        const long cells = std::clamp<long>(std::lround(t / period), 1, 64);
        const double offset = t - static_cast<double>(cells) * period;
        // With a 2000 ns cell, an interval of 4300 gives 2 cells and an offset of 300. The phase
        // carries 255 on and the period grows to 2000.75, so a following 3700 counts as 3955 and
        // is again 2 cells.
        phase = offset * 0.85;
        period = std::clamp(period + 0.005 * offset / static_cast<double>(cells), cell_ns * 0.9, cell_ns * 1.1);
        put(cells);
    }
    return out;
}

struct noisy_case {
    const char* what;
    double speed;
    double sigma_ns;
};

class SeparatorAgainstPlainLoop : public testing::TestWithParam<noisy_case> {};

// Heavy normal jitter over 5 revolutions: the separator reads every sector
// the plain loop reads in any revolution, and in all at least as many
// copies; a slow drive and a 360-rpm one too, both given the cell from the
// revolution's time.
TEST_P(SeparatorAgainstPlainLoop, ReadsEverySectorItReads) {
    const noisy_case& c = GetParam();
    int ours = 0;
    int plain = 0;
    for (std::uint8_t track = 0; track < 12; ++track) {
        const auto sectors = sixteen_sectors(track / 2, track % 2);
        const test::test_cells cells = test::encode_test_track(sectors);
        std::vector<std::uint32_t> flux;
        std::vector<std::size_t> ends;
        std::vector<double> cell_of_revolution;
        std::set<int> plain_read;
        for (unsigned r = 0; r < 5; ++r) {
            // The seeds run from 1 to 60, a different one for each revolution of each track.
            const auto one = test::cells_to_gaussian_flux(cells, 2000.0, c.speed, c.sigma_ns, track * 5U + r + 1);
            double ns = 0;
            for (const std::uint32_t v : one) { ns += v; }
            // At 360 rpm a cell lasts about 1667 ns. The plain loop can't go more than 10 per cent
            // from its starting cell, so from 2000 it would stop at 1800 and never reach it.
            cell_of_revolution.push_back(revolution_cell_ns(ns));
            const mfm_bitstream alone = plain_loop(one, cell_of_revolution.back());
            for (const mfm_sector& s : mfm_decode_track(alone.bits, alone.bit_count)) {
                if (s.data_crc_ok) {
                    plain_read.insert(s.sector);
                    ++plain;
                }
            }
            flux.insert(flux.end(), one.begin(), one.end());
            ends.push_back(flux.size());
        }
        track_cells whole;
        cells_of_flux(flux, ends, whole, cell_of_revolution);
        std::set<int> read;
        for (const mfm_sector& s : mfm_decode_track(whole.stream.bits, whole.stream.bit_count)) {
            if (s.data_crc_ok) {
                read.insert(s.sector);
                ++ours;
            }
        }
        // std::includes needs sorted ranges, which the sets provide. A sector counts as read if
        // one good copy was found in any of the five revolutions.
        EXPECT_TRUE(std::includes(read.begin(), read.end(), plain_read.begin(), plain_read.end())) << int{track};
    }
    // Copies are totalled over the twelve tracks, so fewer on one track may be made up on another.
    EXPECT_GE(ours, plain) << c.what;
}

// Both ends of an interval move, so a deviation of 250 ns becomes about 354 for the interval, and
// the half cell of 1000 ns is under three deviations away. Misread cells are therefore expected.
INSTANTIATE_TEST_SUITE_P(NormalJitter, SeparatorAgainstPlainLoop,
                         testing::Values(noisy_case{"sigma225", 1.0, 225}, noisy_case{"sigma250", 1.0, 250},
                                         noisy_case{"slow3_sigma250", 1.03, 250},
                                         noisy_case{"rpm360_sigma200", 300.0 / 360.0, 200}),
                         [](const auto& param_info) { return std::string(param_info.param.what); });

TEST(Separator, ZeroAndHugeIntervalsStayBounded) {
    const std::vector<std::uint32_t> flux = {0, 0, 4000, 0xFFFFFFFFU, 6000, 0, 8000};
    const mfm_bitstream stream = separate_flux(flux);
    // The terms are for 4000, the huge interval, 6000 and 8000; the three zero intervals are given
    // no room.
    EXPECT_LE(stream.bit_count, 2U + 64U + 3U + 4U);
    EXPECT_EQ(stream.bits.size(), (stream.bit_count + 7) / 8);
}

}  // namespace
}  // namespace kov::disc_media
