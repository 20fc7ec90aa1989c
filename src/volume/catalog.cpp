// Placeholder until this operation is built; its owner replaces the whole file.
#include "volume/catalog.h"

namespace kov {

int catalog_menu(int) { return 0; }

}  // namespace kov
