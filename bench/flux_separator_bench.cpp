// The data separator and the MFM decoder on their own: every revolution of
// every track of an SCP file (as bench/flux.sh writes it) separated, then
// decoded, timed apart from any file reading. Prints transitions separated
// per second and the same with the decoding.
// Usage: flux_separator_bench disc.scp [rounds]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/media/flux_separator.h"
#include "platform/media/mfm_track.h"

namespace {

using kov::disc_media::mfm_bitstream;

// Reads four bytes, lowest first, without a bounds check: callers must make sure that at + 3 lies
// inside f. The casts come before the shifts so that a top byte of 0x80 or more is not shifted
// into the sign of an int.
std::uint32_t le32(const std::vector<std::uint8_t>& f, std::size_t at) {
    return static_cast<std::uint32_t>(f[at]) | static_cast<std::uint32_t>(f[at + 1]) << 8 |
           static_cast<std::uint32_t>(f[at + 2]) << 16 | static_cast<std::uint32_t>(f[at + 3]) << 24;
}

// Every track's flux in nanoseconds, all its revolutions in a row.
std::vector<std::vector<std::uint32_t>> scp_tracks(const std::vector<std::uint8_t>& f) {
    std::vector<std::vector<std::uint32_t>> tracks;
    // 16 header bytes and 168 four-byte track offsets make 688 bytes; a shorter file is turned
    // away here, so the table reads below stay in bounds.
    if (f.size() < 16 + 168 * 4 || f[0] != 'S' || f[1] != 'C' || f[2] != 'P') { return tracks; }
    const unsigned revolutions = f[5];
    // A byte of 0 gives 25 ns a tick, 1 gives 50 ns.
    const double tick_ns = 25.0 * (f[11] + 1);
    for (std::size_t t = 0; t < 168; ++t) {
        const std::size_t start = le32(f, 16 + t * 4);
        // An offset of zero means no track. The 12-byte revolution entries must fit before le32
        // reads them: with 5 revolutions, 64 bytes from start.
        if (start == 0 || start + 4 + revolutions * 12 > f.size()) { continue; }
        std::vector<std::uint32_t> flux;
        for (unsigned r = 0; r < revolutions; ++r) {
            const std::size_t count = le32(f, start + 4 + r * 12 + 4);
            const std::size_t offset = start + le32(f, start + 4 + r * 12 + 8);
            // Revolutions already gathered are kept, and the track is still added below.
            if (offset + count * 2 > f.size()) { break; }
            std::uint32_t carry = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const unsigned v = static_cast<unsigned>(f[offset + 2 * i]) << 8 | f[offset + 2 * i + 1];
                if (v == 0) {
                    // A zero stands for 65536 ticks without a transition, added to the next
                    // non-zero value: 0 then 100 is 65636 ticks, or 1,640,900 ns at 25 ns a tick.
                    carry += 65536;
                    continue;
                }
                flux.push_back(static_cast<std::uint32_t>((carry + v) * tick_ns));
                carry = 0;
            }
        }
        tracks.push_back(std::move(flux));
    }
    return tracks;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: flux_separator_bench disc.scp [rounds]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    const auto tracks = scp_tracks(file);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    std::size_t transitions = 0;
    for (const auto& t : tracks) { transitions += t.size(); }
    // A file that could not be opened also ends here, since it reads as empty and gives no tracks.
    if (transitions == 0) {
        std::fprintf(stderr, "%s: no flux found\n", argv[1]);
        return 1;
    }
    mfm_bitstream stream;
    double best_separate = 1e9;
    double best_both = 1e9;
    std::size_t sectors = 0;
    for (int r = 0; r < rounds; ++r) {
        std::chrono::duration<double> separate{0};
        std::chrono::duration<double> both{0};
        // Reset each round, so the count printed is that of one pass over the disc.
        sectors = 0;
        for (const auto& t : tracks) {
            const auto a = std::chrono::steady_clock::now();
            kov::disc_media::separate_flux(t, kov::disc_media::mfm_dd_cell_ns, stream);
            const auto b = std::chrono::steady_clock::now();
            sectors += kov::disc_media::mfm_decode_track(stream.bits, stream.bit_count).size();
            const auto c = std::chrono::steady_clock::now();
            separate += b - a;
            // Measured from a, so it includes the separation.
            both += c - a;
        }
        // The two minimums are taken apart and may come from different rounds.
        best_separate = std::min(best_separate, separate.count());
        best_both = std::min(best_both, both.count());
    }
    std::printf("separator: %zu transitions of %zu track sides, best of %d: %.4f s, %.1f million a second\n",
                transitions, tracks.size(), rounds, best_separate, static_cast<double>(transitions) / best_separate / 1e6);
    std::printf("separator and decoder (%zu sectors found): %.4f s, %.1f million transitions a second\n", sectors,
                best_both, static_cast<double>(transitions) / best_both / 1e6);
    return 0;
}
