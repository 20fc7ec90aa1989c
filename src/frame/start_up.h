// Start-up steps besides those of frame.h: the copy buffer (shrinking in
// 1 KB steps, with a static 4 KB area as the last resort), and the whole
// start-up made afresh for the tests and the fuzz targets.
#pragma once

#include <cstddef>

namespace kov {

inline constexpr std::size_t copy_buffer_full_size = 24576;
inline constexpr std::size_t copy_buffer_fallback_size = 4096;

// As allocate_copy_buffer, with allocations above `available` bytes failing
// as they would on a machine with that much free memory (tests).
void allocate_copy_buffer_within(std::size_t available);

// The program as at start-up on the machine as machine() describes it now:
// the emulated machine reset, the process state in its start-up records,
// the records the layers keep between calls reset (a recorded stop signal,
// the sector layer's, the file probe's error, the JSON document, the saved
// cursor),
// the start drive and directory recorded, an interactive screen (mode 3,
// console output on page 0), the critical-error policy installed, the copy
// buffer allocated and the start drive and directory selected. The tests'
// fresh machine and the fuzz targets' start each run with it.
void start_fresh_machine();

}  // namespace kov
