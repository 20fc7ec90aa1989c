// The directory of a YUF disc held whole in memory, for the work on single
// files of a disc (check-out from it, check-in onto it): its label, its
// directory sectors, and the walk over them every reader makes. What is
// changed is written back one directory sector at a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disc/yuf_sectors.h"
#include "volume/yuf_volume.h"

namespace kov {

struct disc_directory {
    int drive = 0;                          // the BIOS drive of the disc
    std::array<std::uint8_t, label_size> label{};
    std::uint16_t start = 0;                // first directory sector
    std::uint16_t length = 0;               // directory sectors
    std::uint32_t volume_sectors = 0;       // the disc's sectors, as its medium type gives them
    std::vector<std::uint8_t> sectors;      // the directory sectors, length x 256 bytes
    std::uint32_t used_slots = 0;           // slots before the end marker, purged ones counted

    [[nodiscard]] std::uint32_t slots() const { return std::uint32_t{length} * entries_per_sector; }
    // The disc sector that holds a slot's entry.
    [[nodiscard]] std::uint32_t sector_of(std::uint32_t slot) const {
        return std::uint32_t{start} + slot / entries_per_sector;
    }
    // The entry of a slot below slots().
    [[nodiscard]] yuf_dir_entry entry(std::uint32_t slot);
};

// How reading a disc's directory ended.
enum class disc_directory_read {
    read,
    label_unreadable,      // sector 0 did not read
    directory_outside,     // the label puts the directory outside sectors 1 .. end of the disc
    directory_unreadable,  // a directory sector did not read (`failed_sector`)
};

struct disc_directory_result {
    disc_directory_read end = disc_directory_read::read;
    std::uint32_t failed_sector = 0;
    std::uint8_t bios_status = 0;  // of the failed read; 80h: the disc went (time-out)
    [[nodiscard]] bool ok() const { return end == disc_directory_read::read; }
};

// Reads the label and every directory sector of the disc in BIOS drive
// `drive` (whose probe has recorded its medium type) into `directory`.
disc_directory_result read_disc_directory(int drive, disc_directory& directory);

// The line that says why the directory could not be read, for the disc in
// drive `letter` (ends with a newline).
std::string disc_directory_problem(const disc_directory& directory, const disc_directory_result& result, char letter);

// The slot of the first live entry whose 10 name bytes equal `name`
// (exactly, case kept); nothing when there is none.
std::optional<std::uint32_t> find_disc_entry(disc_directory& directory, std::string_view name);

// The first slot a new entry may take: a purged one before the end marker,
// else the end marker's own; nothing when every slot holds a live entry.
std::optional<std::uint32_t> first_free_disc_slot(disc_directory& directory);

// The first sector after the directory and after every file the directory
// names, purged ones included (their sectors stay on the disc): where a new
// file may go without touching another's sectors. Can lie past the disc's
// end when an entry claims sectors it has not.
std::uint64_t end_of_disc_files(disc_directory& directory);

// Where an entry's sectors lie on the disc: false when they run past its
// last sector, or over its label or directory.
bool disc_entry_in_bounds(const disc_directory& directory, const yuf_dir_entry& entry);

// Writes the directory sector that holds `slot` back to the disc.
sector_transfer write_disc_directory_sector(disc_directory& directory, std::uint32_t slot);

}  // namespace kov
