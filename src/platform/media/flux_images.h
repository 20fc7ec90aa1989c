// Flux and bitstream images as floppy discs: SCP, KryoFlux stream and HxC
// MFM (write-protected), HFE (read and written), told by their contents.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/media/saved_medium.h"

namespace kov::disc_media {

enum class flux_kind { none, scp, kryoflux, hfe, hxc_mfm };

// The kind a file's first bytes mark; a KryoFlux stream file is known by
// its name (NAMEcc.h.raw, "track" the usual NAME) as well as its first block.
[[nodiscard]] flux_kind flux_kind_of(std::span<const std::uint8_t> start, const std::string& path);
// Whether path is a folder of KryoFlux stream files (NAMEcc.h.raw, any one).
[[nodiscard]] bool kryoflux_folder(const std::string& path);
// For a regular file whose name calls it a flux or bitstream image (.scp,
// .hfe, .mfm, NAMEcc.h.raw) and whose first bytes mark none: what it is
// instead, as the end of a sentence about it ("it is empty, not an SCP flux
// image"). Empty for any other file.
[[nodiscard]] std::string flux_name_mismatch(const std::string& path);

// Whether the SCP file at path carries a checksum (header bytes 0Ch-0Fh,
// the sum of every byte after the header's first 16) that its bytes do not
// match. A checksum of 0 is none.
[[nodiscard]] bool scp_checksum_wrong(const std::string& path);

// The disc of the flux image at path, of the given kind (not none): an HFE
// file is written when it may be (read_only false, see hfe_disc.h), the
// other kinds are write-protected. nullptr with `damage` set when the image
// breaks its own rules. `shown` names it in messages (path when empty).
std::unique_ptr<saved_medium> open_flux_image(const std::string& path, flux_kind kind, bool read_only,
                                              std::string& damage, const std::string& shown = "");
// The disc of an SCP, HFE or HxC MFM image held in memory (read from a
// pipe): write-protected, the caller says why.
std::unique_ptr<saved_medium> open_flux_bytes(std::vector<std::uint8_t> bytes, flux_kind kind, std::string& damage);

}  // namespace kov::disc_media
