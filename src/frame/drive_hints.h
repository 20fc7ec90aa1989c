// The line after a drive failure of the command-line mode that says why the
// drive failed or what to do, for drive_index (standard error).
#pragma once

namespace kov {

// After "No disc in drive!".
void show_no_disc_hint();
// After "Cannot access disc!"; verify: the command was VERIFY.
void show_access_hint(int verify);

}  // namespace kov
