// Placeholder until this operation is built; its owner replaces the whole file.
#include "subsystem/pack.h"

namespace kov {

int kov_pack() { return 0; }

}  // namespace kov
