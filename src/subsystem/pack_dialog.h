// Pack's questions: the directory to pack, and the pause to see to the disc
// when its KOVYUF.DIR is not found; the pack itself (subsystem/pack.h) asks
// nothing.
#pragma once

#include "ui/operation_status.h"
#include "ui/output_policy.h"

namespace kov {

// The operation (main-menu F7): interactively it asks for the directory
// (into the preset source directory) and lets the user see to the disc;
// otherwise it packs the preset. left when the user gave no directory.
operation_end kov_pack(const output_policy& policy);

}  // namespace kov
