// The copies of the copy submenu (F2): every question they ask and every
// pause before a disc goes in. The copies themselves (copy/copies.h) ask
// nothing.
#pragma once

#include "ui/operation_status.h"
#include "ui/output_policy.h"

namespace kov {

// Each asks for what the run starts from (the source disc's drive and the
// disc, or the source directory, remembered in the presets for the next
// run), then copies with the menu's questions as the answers of its request;
// left when the user leaves at a question. The commands call the copies
// (copy/copies.h) themselves.
operation_end yuf_to_kov_copy(const output_policy& policy);
operation_end kov_to_kov_copy(const output_policy& policy);
operation_end kov_to_yuf_copy(const output_policy& policy);

}  // namespace kov
