// Start-up steps besides those of frame.h: the copy buffer (shrinking in
// 1 KB steps, with a static 4 KB area as the last resort).
#pragma once

#include <cstddef>

namespace kov {

inline constexpr std::size_t copy_buffer_full_size = 24576;
inline constexpr std::size_t copy_buffer_fallback_size = 4096;

// As allocate_copy_buffer, with allocations above `available` bytes failing
// as they would on a machine with that much free memory (tests).
void allocate_copy_buffer_within(std::size_t available);

}  // namespace kov
