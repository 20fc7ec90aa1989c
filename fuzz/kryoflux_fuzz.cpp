// A KryoFlux stream file from untrusted bytes: its blocks parsed, its flux
// separated and decoded.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/media/flux_medium.h"
#include "platform/media/mfm_track.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint32_t> flux;
    std::vector<std::size_t> index;
    std::string damage;
    (void)kov::disc_media::kryoflux_stream_flux(std::span(data, size), flux, index, damage);
    kov::disc_media::track_cells cells;
    // As the folder reader does: the first index opens the first revolution.
    const std::span<const std::size_t> ends =
        index.empty() ? std::span<const std::size_t>{} : std::span<const std::size_t>(index).subspan(1);
    kov::disc_media::cells_of_flux(flux, ends, cells);
    (void)kov::disc_media::mfm_decode_track(cells.stream.bits, cells.stream.bit_count);
    return 0;
}
