// The words for a failed YUF sector transfer: which sector, where on the
// medium, and what the BIOS said, for the line a copy adds after its own
// message.
#pragma once

#include <string>

#include "disc/yuf_sectors.h"

namespace kov {

// What a BIOS disk status means: "CRC error", "sector not found".
[[nodiscard]] std::string bios_status_text(int status);

// "sector 37 (cylinder 1, head 0, sector 6) cannot be read (CRC error)";
// with `writing`, "cannot be written".
[[nodiscard]] std::string failed_sector_text(const yuf_transfer_failure& failure, bool writing = false);

}  // namespace kov
