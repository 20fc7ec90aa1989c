// Help pages, the copy submenu and the warning about built-in drives.
#pragma once

namespace kov {

void build_help_index();
void show_help(int key);  // Shift+F1..F8 scan code, or 0 for the "no help" page
int copy_menu();
void drive_warning();

}  // namespace kov
