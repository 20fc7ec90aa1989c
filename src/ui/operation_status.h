// The status every operation returns (check-in, check-out, the copies,
// pack, the catalog and verify, initialise): the frame turns it into the
// exit code of a command.
#pragma once

namespace kov {

inline constexpr int operation_ok = 0;
inline constexpr int operation_failed = -1;

enum class operation_end { done, left, failed };

}  // namespace kov
