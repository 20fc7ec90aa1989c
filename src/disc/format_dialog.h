// Initialise's questions: the drive, the disc to put in it and the medium to
// format, asked before the format (disc/format.h), which asks nothing.
#pragma once

#include "disc/format.h"
#include "ui/operation_status.h"
#include "ui/output_policy.h"

namespace kov {

// The operation (main-menu F1): asks for the drive, the disc and the medium,
// then formats with `write_empty_volume` as the last step. left when the
// user leaves at a question; failed when the drive or disc is refused or the
// format fails.
operation_end initialise_menu(const output_policy& policy, const empty_volume_writer& write_empty_volume);
int select_medium();  // 1, 2, 3, or -1 for F8

// The command's pause before it formats the disc in `drive_index`: Enter
// goes on, another key declines, and the end of the input answers nothing.
enum class insert_answer { go_on, declined, no_answer };
insert_answer ask_insert_disc(int drive_index);

}  // namespace kov
