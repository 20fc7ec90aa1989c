// Placeholder until this operation is built; its owner replaces the whole file.
#include "frame/command_line.h"
#include "ui/screen.h"

namespace kov {

void command_pack() {
    show_message("Unknown command!\n");
    batch_exit(1);
}

}  // namespace kov
