// Placeholder until this operation is built; its owner replaces the whole file.
#include "ui/help.h"

namespace kov {

void build_help_index() {}
void show_help(int) {}
int copy_menu() { return 0; }
void drive_warning() {}

}  // namespace kov
