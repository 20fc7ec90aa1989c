// The copies of the copy submenu (F2): every question they ask and every
// pause before a disc goes in. The copies themselves (copy/copies.h) ask
// nothing.
#pragma once

#include "ui/operation_status.h"
#include "ui/output_policy.h"
#include "ui/process_state.h"

namespace kov {

// Interactively each asks for what the run starts from (the source disc's
// drive and the disc, or the source directory), then copies with the
// menu's answers below; otherwise it copies the presets with no answers,
// from the drive `given`. left when the user leaves at a question.
operation_end yuf_to_kov_copy(const output_policy& policy, const drive_selection& given);
operation_end kov_to_kov_copy(const output_policy& policy);
operation_end kov_to_yuf_copy(const output_policy& policy, const drive_selection& given);

}  // namespace kov
