// An existing HFE file as a disc in a drive: read through the MFM decoder,
// a track at a time as its sectors are asked for; written, at the first
// write or format, as the tracks of sectors the HFE writer keeps, once
// every track of the file has decoded cleanly. A dump with a sector that
// does not read (or anything else the writer could not give back) stays
// write-protected: rewriting it would lose the raw cells of that sector.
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
