// Placeholder until this operation is built; its owner replaces the whole file.
#include "disc/format.h"

namespace kov {

int initialise_menu() { return 0; }
int format_disc() { return -1; }

}  // namespace kov
