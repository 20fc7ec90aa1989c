// Locks on KOV directories, with the messages of a run that waits or gives up.
#include "disc/directory_locks.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/screen/keyboard.h"
#include "ui/process_state.h"
#include "ui/screen.h"

namespace kov {

namespace {

// Ctrl-C as the menu's terminal sends it: a way out, as F8.
constexpr int ctrl_c = 0x03;

// The directory as the user typed it; the current one has no text.
std::string shown(const std::string& directory) { return directory.empty() ? "." : directory; }

void show_with(const char* format, const std::string& directory) {
    std::array<char, 512> line{};
    std::snprintf(line.data(), line.size(), format, shown(directory).c_str());
    show_message(line.data());
}

}  // namespace

int lock_for_run(std::initializer_list<directory_lock> directories) {
    std::string busy;
    if (lock_directories(std::vector<directory_lock>(directories), busy) == 0) { return 0; }
    if (lock_wait_given_up()) { return -1; }  // F8: a cancel, said by nothing
    show_message(lock_busy_text(shown(busy)));
    return -1;
}

void show_lock_wait(const std::string& what) {
    const lock_holder& holder = last_lock_holder();
    if (holder.this_program) {
        show_with("Waiting for another run of the program to finish with %s.\n", what);
        return;
    }
    show_message("Waiting for " + lock_holder_text(holder) + " to let go of " + shown(what) + ".\n");
}

bool menu_lock_wait_step(int milliseconds) {
    if (!dos_key_wait(milliseconds)) { return true; }
    do {
        const int code = dos_read_key();
        if (code == key_end_of_input || code == ctrl_c) { return false; }
        if (code == 0 && dos_read_key() == scan_f8) { return false; }
    } while (dos_key_available());
    return true;
}

void menu_lock_wait_over() { clear_message_area(display.main_attribute); }

}  // namespace kov
