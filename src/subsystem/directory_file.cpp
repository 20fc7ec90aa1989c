// Reading KOVYUF.DIR: its sectors and the directory place of its label.
#include "subsystem/directory_file.h"

namespace kov {

// Moves directory data by an absolute seek and then one transfer, where a missed seek or a short
// count is failure; sector 3 lies at byte 768.
bool read_directory_sector(dos_handle file, std::uint32_t sector, std::span<std::uint8_t, directory_sector_size> buffer) {
    const long offset = directory_sector_offset(sector);
    if (dos_seek(file, offset, 0) != offset) { return false; }
    return dos_read(file, buffer) == static_cast<long>(directory_sector_size);
}

// Success leaves the file position at the next sector; kov_commit_slot depends on this, reading
// that sector without a seek.
bool write_directory_sector(dos_handle file, std::uint32_t sector,
                            std::span<const std::uint8_t, directory_sector_size> buffer) {
    const long offset = directory_sector_offset(sector);
    if (dos_seek(file, offset, 0) != offset) { return false; }
    return dos_write(file, buffer) == static_cast<long>(directory_sector_size);
}

// The result holds plain numbers, not checked against the file's size; an overlong directory
// surfaces later as a failed sector read.
std::optional<directory_place> read_directory_place(dos_handle file) {
    std::array<std::uint8_t, 32> label{};
    if (dos_seek(file, 0, 0) != 0 || dos_read(file, label) != static_cast<long>(label.size())) { return std::nullopt; }
    return directory_place::of(yuf_label_view{label});
}

}  // namespace kov
