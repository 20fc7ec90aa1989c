// Reading KOVYUF.DIR: its sectors, name records and the directory place of
// its label; writing sectors and name records in place.
#include "subsystem/directory_file.h"

#include <algorithm>
#include <cstddef>

namespace kov {

// Moves bytes between an open KOVYUF.DIR and the caller's buffers. Each call works out an absolute
// byte offset, seeks there, then reads or writes, so none depends on where an earlier call left
// the file position. The label gives the directory place, from which callers get the sector
// numbers the other calls take.
bool read_directory_sector(dos_handle file, std::uint32_t sector, std::span<std::uint8_t, directory_sector_size> buffer) {
    // A short count and -1 both differ from 256; after a short read the buffer already holds the
    // partial bytes.
    return read_directory_sector_part(file, sector, buffer) == static_cast<long>(directory_sector_size);
}

long read_directory_sector_part(dos_handle file, std::uint32_t sector,
                                std::span<std::uint8_t, directory_sector_size> buffer) {
    const long offset = directory_sector_offset(sector);
    if (dos_seek(file, offset, 0) != offset) { return -1; }
    const long n = dos_read(file, buffer);
    return n < 0 ? -1 : n;
}

record_read read_name_record(dos_handle file, std::uint32_t table_sector, std::uint32_t slot,
                             std::span<std::uint8_t, name_record_size> record) {
    // With the table at sector 5, slot 3 lies at 5 x 256 + 3 x 16 = byte 1328.
    const long offset = name_record_offset(table_sector, slot);
    if (dos_seek(file, offset, 0) != offset) { return record_read::failed; }
    const long n = dos_read(file, record);
    if (n == static_cast<long>(name_record_size)) { return record_read::whole; }
    // Nothing at all: the file ends at or before the record.
    return n == 0 ? record_read::past_end : record_read::failed;
}

bool write_name_record(dos_handle file, std::uint32_t table_sector, std::uint32_t slot,
                       std::span<const std::uint8_t, name_record_size> record) {
    const long offset = name_record_offset(table_sector, slot);
    if (dos_seek(file, offset, 0) != offset) { return false; }
    return dos_write(file, record) == static_cast<long>(name_record_size);
}

bool write_directory_sector(dos_handle file, std::uint32_t sector,
                            std::span<const std::uint8_t, directory_sector_size> buffer) {
    const long offset = directory_sector_offset(sector);
    if (dos_seek(file, offset, 0) != offset) { return false; }
    return dos_write(file, buffer) == static_cast<long>(directory_sector_size);
}

bool write_directory_sectors(dos_handle file, std::uint32_t first,
                             std::span<const std::uint8_t, directory_sector_size> sector, std::uint32_t count) {
    const long offset = directory_sector_offset(first);
    // One seek is enough: each write leaves the position where the next one starts.
    if (dos_seek(file, offset, 0) != offset) { return false; }
    constexpr std::uint32_t per_write = 32;
    std::array<std::uint8_t, per_write * directory_sector_size> run{};
    for (std::uint32_t k = 0; k < per_write; ++k) {
        std::copy(sector.begin(), sector.end(), run.begin() + static_cast<std::ptrdiff_t>(k * directory_sector_size));
    }
    // A count of 70 goes out as 32, 32 and 6 sectors; 0 writes nothing and succeeds. When a write
    // fails, the sectors written before it stay in the file.
    while (count > 0) {
        const std::uint32_t n = std::min(count, per_write);
        const std::span<const std::uint8_t> bytes = std::span(run).first(std::size_t{n} * directory_sector_size);
        if (dos_write(file, bytes) != static_cast<long>(bytes.size())) { return false; }
        count -= n;
    }
    return true;
}

std::optional<directory_place> read_directory_place(dos_handle file) {
    std::array<std::uint8_t, 32> label{};
    // All 32 bytes are required here, while read_label_sector accepts a file of 20.
    if (dos_seek(file, 0, 0) != 0 || dos_read(file, label) != static_cast<long>(label.size())) { return std::nullopt; }
    return directory_place::of(yuf_label_view{label});
}

std::optional<directory_place> read_label_sector(dos_handle file, std::span<std::uint8_t, label_size> label) {
    // The cast keeps the comparison signed, so a failed read's -1 counts as too short; unsigned,
    // it would pass as a huge length.
    if (read_directory_sector_part(file, 0, label) < static_cast<long>(label_place_bytes)) { return std::nullopt; }
    return directory_place::of(yuf_label_view{label});
}

}  // namespace kov
