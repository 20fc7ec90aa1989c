// Placeholder until this operation is built; its owner replaces the whole file.
#include "copy/copies.h"

namespace kov {

int kov_to_kov_copy() { return 0; }

}  // namespace kov
