// The results sector transfers are checked against, and how a failed check
// prints them.
#pragma once

#include <cstdint>
#include <ostream>

#include "disc/yuf_sectors.h"

namespace kov {

// A transfer that moved all its bytes.
inline sector_transfer moved(int bytes) { return {bytes, 0}; }
// A transfer that failed with `status` after moving `bytes`.
inline sector_transfer failed_with(int status, int bytes = 0) { return {bytes, static_cast<std::uint8_t>(status)}; }

inline void PrintTo(const sector_transfer& t, std::ostream* out) {
    *out << "{bytes " << t.bytes << ", BIOS status " << static_cast<int>(t.bios_status) << "}";
}

}  // namespace kov
