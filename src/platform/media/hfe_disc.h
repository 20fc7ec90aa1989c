// An existing HFE file as a disc in a drive: read through the MFM decoder,
// a track at a time as its sectors are asked for. A file laid out as the
// HFE writer lays them out is written track side by track side: a side is
// decoded when it is first written or formatted, and the save encodes the
// sides changed and keeps the rest of the file byte for byte. Any other
// file is written, at the first write or format, as the tracks of sectors
// the HFE writer keeps, once every track of the file has decoded cleanly.
// A track side with a sector that does not read (or anything else the
// writer could not give back) is never rewritten: rewriting it would lose
// the raw cells of that sector, so a write that would is refused as to a
// write-protected disc, and nothing of that run is saved.
#pragma once

#include <memory>
#include <string>

#include "platform/media/saved_medium.h"

namespace kov::disc_media {

// The disc of the HFE file at path; read_only: the file may not be written
// (the caller says why). nullptr with `damage` set when the file breaks its
// own rules. `shown` names it in messages.
std::unique_ptr<saved_medium> open_hfe_disc(const std::string& path, bool read_only, std::string& damage,
                                            const std::string& shown);

}  // namespace kov::disc_media
