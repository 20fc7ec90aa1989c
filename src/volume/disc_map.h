// The map of a YUF disc (the machine option --map): every sector as one
// character, a row per track, with a key to the files and the figures of
// used, free and purged space.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "volume/yuf_volume.h"

namespace kov {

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
    bool label_read = true;             // sector 0 could be read
    std::array<std::uint8_t, 256> label{};  // sector 0 as read
    label_fault fault = label_fault::none;  // of the label read
    std::uint32_t directory_start = 0;  // as the label gives them
    std::uint32_t directory_length = 0;
    std::vector<map_entry> entries;     // in slot order, up to the end marker
    // Directory sectors before the end marker that could not be read: what
    // their slots name is not known.
    std::vector<std::uint32_t> lost_directory_sectors;
    std::vector<bool> unreadable;       // per sector: the disc could not read it
    // Per sector: read whole only from a later revolution of a flux or
    // bitstream image (a disc of any other kind has none).
    std::vector<bool> recovered;

    // The label was read and places a directory this system could have
    // written: its entries say what the sectors hold.
    [[nodiscard]] bool directory_known() const { return label_read && fault == label_fault::none; }
    // Every sector not held by a file of the directory is known to be free.
    [[nodiscard]] bool directory_complete() const { return directory_known() && lost_directory_sectors.empty(); }
};

// Per sector of the volume's `sectors`, whether the disc in the drive could
// not read it: read a track at a time, a track that fails again sector by
// sector.
[[nodiscard]] std::vector<bool> unreadable_sectors(int drive, std::uint32_t sectors);

// Reads the label, the directory and then every sector of the disc in the
// drive. What cannot be read is recorded, never a reason to stop: a label
// unread or not to be trusted leaves the directory unread, an unreadable
// directory sector leaves its slots out.
[[nodiscard]] disc_layout read_disc_layout(int drive);

// The map as text: a blank line, the title, the rows, the key, the figures
// and a line for each thing that could not be read or trusted. With colour,
// ANSI colours mark the kinds of sector.
[[nodiscard]] std::string draw_disc_map(const disc_layout& layout, bool colour);

// Reads and prints the map of the disc in the drive (colours on a terminal
// unless NO_COLOR is set). 0: whatever the disc lets be read is drawn.
int disc_map_print(int drive);

}  // namespace kov
