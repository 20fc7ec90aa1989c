// Verify's questions: the page stops of the menu's listing and the repair
// question of each entry whose DOS file is missing or empty; the walk itself
// (subsystem/verify.h) asks nothing.
#pragma once

#include <string_view>

#include "platform/dos/dos.h"
#include "subsystem/verify.h"
#include "ui/output_policy.h"

namespace kov {

// "-- MORE --" at the foot of the menu's listing, then a key: false at ESC.
bool ask_next_page();
// The lines that say what is wrong with the entry's file and what can be
// done, then keys until one of the offered choices (N, P, and C where it can
// be created); extended keys are skipped whole, so a scan code never passes
// for a letter. The end of the input answers N.
repair_choice ask_repair(const repair_question& question);

// The verify walk of the open KOVYUF.DIR of `directory` with these
// questions, the same on the menu and on the command line (whose answers are
// the keys of its input): what the catalog front end runs.
verify_result verify_asking(dos_handle handle, std::string_view directory, const verify_status_sink& statuses,
                            const output_policy& policy);

}  // namespace kov
