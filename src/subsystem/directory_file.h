// Reading KOVYUF.DIR: the image of a volume's label and directory, sector n
// at byte n x 256, followed by the DOS-name table. Every reader of a
// directory file finds its sectors, slots and name records here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/dos/dos.h"
#include "volume/yuf_volume.h"

namespace kov {

inline constexpr const char* kov_directory_name = "KOVYUF.DIR";

inline constexpr std::size_t directory_sector_size = 256;
inline constexpr std::size_t name_record_size = 16;

// Byte offset of sector n of a directory file.
constexpr long directory_sector_offset(std::uint32_t sector) {
    return static_cast<long>(sector) * static_cast<long>(directory_sector_size);
}
// Byte offset of a slot's entry in a directory starting at dir_start.
constexpr long directory_slot_offset(std::uint32_t dir_start, std::uint32_t slot) {
    return directory_sector_offset(dir_start) + static_cast<long>(slot) * static_cast<long>(dir_entry_size);
}
// Byte offset of the DOS-name record of a slot, the table starting at table_sector.
constexpr long name_record_offset(std::uint32_t table_sector, std::uint32_t slot) {
    return directory_sector_offset(table_sector) + static_cast<long>(name_record_size) * static_cast<long>(slot);
}

// Sector n: one seek, one read of 256 bytes. false on a failed seek or a
// short read (a file that ends before the directory it claims).
bool read_directory_sector(dos_handle file, std::uint32_t sector, std::span<std::uint8_t, directory_sector_size> buffer);
// Sector n as far as the file holds it: one seek, one read of up to 256
// bytes. The bytes read (fewer where the file ends, 0 past its end), or -1
// on a failed seek or read.
long read_directory_sector_part(dos_handle file, std::uint32_t sector,
                                std::span<std::uint8_t, directory_sector_size> buffer);
// How the DOS-name record of a slot was read. A table that ends before the
// record (an older or shorter KOVYUF.DIR) stores no name for the slot; a
// failed seek or read, or a record the file holds only part of, is an error.
enum class record_read { whole, past_end, failed };
record_read read_name_record(dos_handle file, std::uint32_t table_sector, std::uint32_t slot,
                             std::span<std::uint8_t, name_record_size> record);

// The DOS-name record of a slot written in place: one seek, one write of 16
// bytes. false on a failed seek or a short write.
bool write_name_record(dos_handle file, std::uint32_t table_sector, std::uint32_t slot,
                       std::span<const std::uint8_t, name_record_size> record);

// Sector n written in place: one seek, one write of 256 bytes.
bool write_directory_sector(dos_handle file, std::uint32_t sector,
                            std::span<const std::uint8_t, directory_sector_size> buffer);
// `count` copies of one sector from sector `first` on: one seek, then
// writes of up to 32 sectors each, since a label may claim 65,535 directory
// sectors. false on a failed seek or a short write.
bool write_directory_sectors(dos_handle file, std::uint32_t first,
                             std::span<const std::uint8_t, directory_sector_size> sector, std::uint32_t count);

// Where the label puts the directory, as every reader takes it.
struct directory_place {
    std::uint16_t start = 0;
    std::uint16_t length = 0;

    static directory_place of(yuf_label_view label) { return {label.directory_start(), label.directory_length()}; }
    // The DOS-name table begins at the first sector after the directory.
    [[nodiscard]] std::uint32_t name_table_sector() const { return std::uint32_t{start} + length; }
    [[nodiscard]] std::uint32_t slots() const { return std::uint32_t{length} * entries_per_sector; }
    // Byte offset of a slot's entry.
    [[nodiscard]] long slot_offset(std::uint32_t slot) const { return directory_slot_offset(start, slot); }
};

// The directory place from the first 32 bytes of the file (one seek to 0,
// one read of 32 bytes); nothing when they cannot be read.
std::optional<directory_place> read_directory_place(dos_handle file);
// The label sector into `label` as far as the file holds it (one seek to 0,
// one read of up to 256 bytes) and the directory place it gives; nothing on
// a failed read or a file too short to hold the directory start and length.
// The bytes of `label` past those the file holds are left as they were.
inline constexpr std::size_t label_place_bytes = 20;
std::optional<directory_place> read_label_sector(dos_handle file, std::span<std::uint8_t, label_size> label);

enum class walk_end { ended, stopped, read_failed };

// The walk every reader makes: sector by sector from the directory start,
// at most `length` sectors, each read whole into `buffer`; entries 0 to 7 of
// each in order, to the first end marker. Slots count purged entries too.
class directory_walk {
public:
    directory_walk(dos_handle file, directory_place place, std::span<std::uint8_t, directory_sector_size> buffer)
        : file_(file), place_(place), buffer_(buffer) {}

    // visit(entry, slot) is called for every entry before the end marker,
    // purged ones included; it returns false to stop the walk there.
    template <class Visit>
    walk_end each_entry(Visit&& visit) {
        std::uint32_t slot = 0;
        for (std::uint32_t n = 0; n < place_.length; ++n) {
            sector_ = std::uint32_t{place_.start} + n;
            if (!read_directory_sector(file_, sector_, buffer_)) { return walk_end::read_failed; }
            for (int k = 0; k < entries_per_sector; ++k, ++slot) {
                const yuf_dir_entry entry = entry_at(buffer_, k);
                if (entry.type() == type_end) { return walk_end::ended; }
                if (!visit(entry, slot)) { return walk_end::stopped; }
            }
        }
        return walk_end::ended;
    }
    // The directory sector the buffer holds.
    [[nodiscard]] std::uint32_t sector() const { return sector_; }

private:
    dos_handle file_;
    directory_place place_;
    std::span<std::uint8_t, directory_sector_size> buffer_;
    std::uint32_t sector_ = 0;
};

}  // namespace kov
