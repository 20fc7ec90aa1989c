// Checks that refuse an image before libdsk reads it: the structures known
// to crash libdsk 1.5.9 or its loaders of the formats it only reads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kov::disc_media {

// Why libdsk's geometry probe would crash on this boot sector (see
// image_known_to_crash), or nothing when it is harmless.
std::optional<std::string> boot_sector_problem(std::span<const std::uint8_t> sector);
// Why libdsk's loader of a format it only reads (Apridisk, TeleDisk, CopyQM,
// QRST) would crash or run out of memory on these bytes, or nothing (see
// read_only_image_checks.cpp).
std::optional<std::string> read_only_image_problem(std::span<const std::uint8_t> bytes);
// Whether these first bytes of a file mark one of those formats.
bool read_only_image_marked(std::span<const std::uint8_t> bytes);

}  // namespace kov::disc_media

namespace kov {

// Why an image is refused before libdsk reads it (a structure known to crash
// libdsk 1.5.9), or "" when it may be opened.
std::string image_known_to_crash(const std::string& path);
std::string image_known_to_crash(const std::vector<std::uint8_t>& bytes);

}  // namespace kov
