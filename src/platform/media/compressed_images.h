// Disc images kept compressed by gzip or bzip2 (disc.imd.gz, disc.img.bz2):
// the disc inside is worked on as an uncompressed copy in a private
// temporary directory, and an operation that changed it saves the image back
// compressed the same way, in one step (temporary file, flush, rename).
//
// The libdsk of the distributions is built without its gzip and bzip2
// layers, so the program does that part itself, with zlib and libbz2.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/saved_medium.h"

namespace kov::disc_media {

enum class compression { none, gzip, bzip2 };

// By the bytes' own signature, whatever the file is called.
compression compression_of(const std::vector<std::uint8_t>& bytes);
// By the name's last extension (.gz, .bz2), for a file that does not exist yet.
compression compression_for_name(const std::string& path);

// Opens the image file `path` of the uncompressed disc; `shown` is the name
// its messages give. Never applied to a compressed file itself.
using image_opener = std::unique_ptr<saved_medium> (*)(const std::string& path, const std::string& shown);

// The compressed image `path` whose bytes are `packed`; nullptr after a
// message when it cannot be used (corrupt, too large, no room for the copy).
std::unique_ptr<saved_medium> open_compressed_image(const std::string& path, bool read_only,
                                                    const std::vector<std::uint8_t>& packed,
                                                    image_opener open_inner);
// A blank disc at the new path `path` (named .gz or .bz2): the image its
// first format makes is saved compressed.
std::unique_ptr<saved_medium> blank_compressed_image(const std::string& path, image_opener open_inner);

// The codecs, for the tests too: nullopt when the data is not whole and
// sound or would unpack to more than `limit` bytes.
std::optional<std::vector<std::uint8_t>> decompress(compression kind, const std::vector<std::uint8_t>& packed,
                                                    std::size_t limit);
std::vector<std::uint8_t> compress(compression kind, const std::vector<std::uint8_t>& plain);

}  // namespace kov::disc_media
