// The bytes the program has written to files and discs since it started:
// what a long step shows to say that it is alive. Counted where the writes
// are made (the DOS file service, the BIOS disk service), read by whoever
// shows progress; nothing else depends on it.
#pragma once

#include <cstdint>

namespace kov {

namespace host_internal {
inline std::uint64_t bytes_written_count = 0;
}  // namespace host_internal

inline void note_bytes_written(std::uint64_t count) { host_internal::bytes_written_count += count; }
[[nodiscard]] inline std::uint64_t bytes_written_so_far() { return host_internal::bytes_written_count; }

}  // namespace kov
