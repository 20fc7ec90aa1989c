// Pack: rewrite KOVYUF.DIR without purged entries, keep the old as KOVYUF.OLD.
#pragma once

#include <string>

#include "subsystem/pack_finish.h"
#include "ui/output_policy.h"

namespace kov {

// The operation (main-menu F7, command PACK): interactively it asks for the
// directory, on the command line it takes the preset. 0 or -1.
int kov_pack(const output_policy& policy);
// Packs the KOV directory `directory` (a text ending in "\" or ":"),
// presenting its work as `policy` says. 0 or -1.
int pack_directory(const std::string& directory, const output_policy& policy);

}  // namespace kov
