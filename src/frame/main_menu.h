// The main menu screen: banner, option list and softkey bar on page 0.
#pragma once

namespace kov {

// Draws the menu over an operation's screen (row 0 is overwritten by the
// banner, row 24 by the softkeys) and parks the cursor.
void draw_main_menu();

}  // namespace kov
