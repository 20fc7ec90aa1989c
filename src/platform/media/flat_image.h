// Flat images: a YUF disc of 256-byte sectors in logical order, as a plain
// file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/saved_medium.h"

namespace kov::disc_media {

// Whether a file of this many bytes is a whole YUF disc of 256-byte sectors.
bool flat_size_fits(std::uint64_t bytes);
// A flat file of the given content (empty for a blank disc).
std::unique_ptr<saved_medium> make_flat_medium(const std::string& path, bool read_only,
                                               std::vector<std::uint8_t> content);
// The flat disc in the open file `fd` (taken over) of `size` bytes, a size
// flat_size_fits: read as it is used.
std::unique_ptr<saved_medium> make_flat_medium_of_file(const std::string& path, bool read_only, int fd,
                                                       std::size_t size);

}  // namespace kov::disc_media
