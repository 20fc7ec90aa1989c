// How this run presents its work: the one process-wide output policy, set by
// the frame at start-up and by the command line. The frame copies it into the
// requests of the operations; only the frame and the ui's screen routines
// read it here (the include rules keep it so).
#pragma once

#include "ui/output_policy.h"

namespace kov {

inline output_policy output;

}  // namespace kov
