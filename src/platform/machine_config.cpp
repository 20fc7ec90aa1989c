// The machine of this run (see machine_config.h).
#include "platform/machine_config.h"

namespace kov {

// Built at the first call, so it is ready whichever source file asks first.
machine_config& machine() {
    static machine_config config;
    return config;
}

bool machine_has_drive(int drive) {
    // The range is checked before `drive` becomes an index into drive_path.
    if (drive < 0 || drive >= max_drives) { return false; }
    const bool mapped = !machine().drive_path[static_cast<std::size_t>(drive)].empty();
    if (drive == 0) { return mapped || machine().floppies >= 1; }
    if (drive == 1) { return mapped || machine().floppies >= 2; }
    if (drive == 2) { return true; }
    return mapped;
}

}  // namespace kov
