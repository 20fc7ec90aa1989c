// The map of a YUF disc (the machine option --map): every sector as one
// character, a row per track, with a key to the files and the figures of
// used, free and purged space.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kov {

// True when this command-line run draws the map after a disc's catalog.
[[nodiscard]] bool disc_map_mode();

// One directory entry as the map needs it (purged entries included).
struct map_entry {
    std::string name;  // the 10 name bytes
    std::uint16_t type = 0;
    std::uint32_t slot = 0;
    std::uint32_t start = 0;
    std::uint32_t length = 0;
};

// What the map is drawn from.
struct disc_layout {
    int drive_type = 1;                 // 1..3, as the probe found it
    std::uint32_t sectors = 0;          // volume size: 2464 for type 3, else 1056
    std::uint32_t directory_start = 0;
    std::uint32_t directory_length = 0;
    std::vector<map_entry> entries;     // in slot order, up to the end marker
    std::vector<bool> unreadable;       // per sector: the disc could not read it
};

// Reads the label, the directory and then every sector of the disc in the
// drive; nothing when the label or a directory sector cannot be read.
[[nodiscard]] std::optional<disc_layout> read_disc_layout(int drive);

// The map as text: a blank line, the title, the rows, the key and the
// figures. With colour, ANSI colours mark the kinds of sector.
[[nodiscard]] std::string draw_disc_map(const disc_layout& layout, bool colour);

// Reads and prints the map of the disc in the drive (colours on a terminal
// unless NO_COLOR is set): 0, or -1 after "A read error has occurred.".
int disc_map_print(int drive);

}  // namespace kov
