// HFE (versions 1 and 3) and HxC MFM bitstreams from untrusted bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "flux_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string damage;
    const std::vector<std::uint8_t> bytes(data, data + size);
    // Both openers get the same bytes, whichever format these resemble; read_first_tracks returns
    // at once on a null source, so input that one opener rejects still reaches the other.
    kov::fuzz::read_first_tracks(kov::disc_media::open_hfe(kov::disc_media::memory_bytes(bytes), damage));
    kov::fuzz::read_first_tracks(kov::disc_media::open_hxc_mfm(kov::disc_media::memory_bytes(bytes), damage));
    return 0;
}
