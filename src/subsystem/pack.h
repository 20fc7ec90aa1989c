// Pack: rewrite KOVYUF.DIR without purged entries, keep the old as KOVYUF.OLD.
#pragma once

#include <functional>
#include <string>

#include "subsystem/pack_finish.h"
#include "ui/operation_status.h"
#include "ui/output_policy.h"

namespace kov {

// One pack. The pack asks nothing itself: the one question it may have comes
// with the request (the menu's dialog, subsystem/pack_dialog.h, gives it;
// the command line does not ask).
struct pack_request {
    std::string directory;  // the KOV directory, a text ending in "\" or ":"
    output_policy policy;   // the menu's screen, or a command's lines
    // When KOVYUF.DIR is not there: the user is given the chance to see to
    // the disc, and the file is looked for once more. Empty: it is not.
    std::function<void()> see_to_the_disc;
};
// done, or failed with the message shown.
operation_end pack_directory(const pack_request& request);

}  // namespace kov
