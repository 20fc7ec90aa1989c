// Marks on sectors that did not read, put into an image file that libdsk
// wrote (libdsk writes every sector as good): an IMD sector record becomes
// its data-error kind, an EDSK sector gets the FDC's data-error status
// bytes. Both keep the file's length, so the patch is made in place.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <tuple>

namespace kov::disc_media {

// Cylinder, head and sector number of a sector as its ID field gives them.
using sector_place = std::tuple<int, int, int>;

// Marks each of `sectors` in an IMD file's bytes as a data error (record
// kinds 5 to 8). False when the bytes are not an IMD file that can be
// walked to its end, or a sector was not found; they are then unchanged.
bool imd_mark_data_errors(std::span<std::uint8_t> bytes, const std::set<sector_place>& sectors);
// The same for an EDSK file: ST1 gets its data error bit (20h), ST2 its
// data error in the data field (20h).
bool edsk_mark_data_errors(std::span<std::uint8_t> bytes, const std::set<sector_place>& sectors);

}  // namespace kov::disc_media
