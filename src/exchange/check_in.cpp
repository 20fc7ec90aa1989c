// Placeholder until this operation is built; its owner replaces the whole file.
#include "exchange/check_in.h"

namespace kov {

int check_in() { return 0; }

}  // namespace kov
