// The work file of a replacing check-in: the new data is completed under a
// work name beside the old file and flushed before the replacement
// (subsystem/replace_recovery.h) puts it in the old file's place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"

namespace kov {

// The work name for the new data of `dos_name`: its name before the first "."
// with the extension "$$$". No KOV name derives that extension (a derived
// extension has at most two characters, a generated one only "_" and hex
// digits), so the work file never meets a file of the subsystem.
std::string replacement_work_name(std::string_view dos_name);

// Creates the work file exclusively, read/write. A work file of an earlier,
// interrupted run is removed first. The handle, or -1.
dos_handle create_work_file(const std::string& work_path);

// Flushes the file to the medium after checking that it holds `size` bytes,
// so that a short file never takes the old one's place. 0 or -1.
int commit_file(const std::string& path, std::uint32_t size);

}  // namespace kov
