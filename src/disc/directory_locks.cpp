// Locks on KOV directories, with the messages of a run that waits or gives up.
#include "disc/directory_locks.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/screen.h"

namespace kov {

namespace {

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
    show_with("%s is in use by another run of the program. Nothing was changed.\n", busy);
    return -1;
}

void show_lock_wait(const std::string& what) {
    show_with("Waiting for another run of the program to finish with %s.\n", what);
}

}  // namespace kov
