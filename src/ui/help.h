// Help pages, the copy submenu and the warning about built-in drives.
#pragma once

#include "ui/operation_status.h"

namespace kov {

void show_help(int key);  // Shift+F1..F8 scan code, or 0 for the "no help" page
// The three copies the copy submenu starts (F1, F3, F5), handed down by the
// frame, which binds the operations of its own menu in the same way.
struct copy_operations {
    operation_end (*yuf_to_kov)();
    operation_end (*kov_to_kov)();
    operation_end (*kov_to_yuf)();
};
operation_end copy_menu(const copy_operations& copies);  // the chosen copy's end; left for F8
void drive_warning();

}  // namespace kov
