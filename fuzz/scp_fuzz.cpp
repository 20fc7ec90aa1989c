// SCP flux images from untrusted bytes: header, track table, revolution
// entries and flux values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "flux_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string damage;
    kov::fuzz::read_first_tracks(
        kov::disc_media::open_scp(kov::disc_media::memory_bytes(std::vector<std::uint8_t>(data, data + size)), damage));
    return 0;
}
