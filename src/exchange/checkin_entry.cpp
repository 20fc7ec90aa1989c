// The directory side of check-in: finding a KOV file of the same name, and
// writing the new or replaced entry with its DOS-name record; the fields
// every check-in sets in an entry, a directory file's or a disc's.
#include <algorithm>
#include <array>
#include <cstring>

#include "exchange/check_in.h"
#include "subsystem/directory_file.h"
#include "subsystem/dos_names.h"
#include "subsystem/replace_recovery.h"
#include "volume/yuf_volume.h"

namespace kov {

namespace {

using entry_bytes = std::array<std::uint8_t, dir_entry_size>;

bool read_at(dos_handle file, long position, std::span<std::uint8_t> bytes) {
    return dos_seek(file, position, 0) == position && dos_read(file, bytes) == static_cast<long>(bytes.size());
}

bool write_at(dos_handle file, long position, std::span<const std::uint8_t> bytes) {
    return dos_seek(file, position, 0) == position && dos_write(file, bytes) == static_cast<long>(bytes.size());
}

}  // namespace

void fill_checkin_entry(yuf_dir_entry e, const checkin_entry& entry) {
    e.set_name(entry.name);
    e.set_type(entry.type);
    e.set_length(entry.sectors);
    yuf_date_stamp(e.date());
    e.volume_field()[0] = 0x80;
    e.volume_field()[1] = 0x01;
    const auto implementation = e.implementation();
    std::fill(implementation.begin(), implementation.end(), std::uint8_t{0});
    switch (entry.type) {
        case type_systm:
            put_be32(implementation, entry.exec);
            return;
        case type_code:
        case type_data:
            return;
        case type_bin:
        case type_bdat:
        case type_prog:
            implementation[0] = ' ';
            implementation[1] = ' ';
            break;
        default:
            break;
    }
    put_be16(implementation.subspan(2, 2), static_cast<std::uint16_t>(entry.record_bytes / 2));
}

namespace {

// Check-in always stores a plain record (flag 0), also when the name was
// generated to avoid a clash.
int store_plain_name(const kov_directory& dir, std::string_view dos_name, std::uint32_t slot) {
    dos_name_record record{};
    std::memcpy(record.data(), dos_name.data(), std::min<std::size_t>(dos_name.size(), 15));
    return dos_name_store(record, dir.file.get(), slot, dir.name_table_sector);
}

int write_new_entry(kov_directory& dir, const checkin_entry& entry) {
    const auto slot_in_sector = static_cast<int>(dir.append_slot % entries_per_sector);
    yuf_dir_entry e = entry_at(dir.sector_buffer, slot_in_sector);
    make_empty_entry(e.bytes);
    fill_checkin_entry(e, entry);
    e.set_start(dir.next_data_address);
    const bool last_of_sector = slot_in_sector == entries_per_sector - 1;
    if (!last_of_sector) { entry_at(dir.sector_buffer, slot_in_sector + 1).set_type(type_end); }

    const dos_handle file = dir.file.get();
    if (!write_directory_sector(file, dir.current_sector, dir.sector_buffer)) { return -1; }
    if (store_plain_name(dir, entry.dos_name, dir.append_slot) != 0) { return -1; }
    dir.recorded += 1;
    if (last_of_sector && dir.current_sector + 1 < dir.name_table_sector) {
        // The end marker goes into the first slot of the next sector.
        std::array<std::uint8_t, directory_sector_size> next{};
        if (!read_directory_sector(file, dir.current_sector + 1, next)) { return -1; }
        entry_at(next, 0).set_type(type_end);
        if (!write_directory_sector(file, dir.current_sector + 1, next)) { return -1; }
    }
    return 0;
}

// The replaced entry as it will be: the old one's start, the new fields.
// Its old length comes with it. false when the old entry cannot be read.
bool build_replaced_entry(const kov_directory& dir, const checkin_entry& entry, entry_bytes& bytes,
                          std::uint32_t& old_length) {
    if (!read_at(dir.file.get(), directory_slot_offset(dir.dir_start, *entry.duplicate), bytes)) { return false; }
    yuf_dir_entry e{bytes};
    const std::uint32_t old_start = e.start();
    old_length = e.length();
    fill_checkin_entry(e, entry);
    e.set_start(old_start);
    return true;
}

int write_replaced_entry(kov_directory& dir, const checkin_entry& entry) {
    const dos_handle file = dir.file.get();
    entry_bytes bytes{};
    std::uint32_t old_length = 0;
    if (!build_replaced_entry(dir, entry, bytes, old_length)) { return -1; }
    if (!write_at(file, directory_slot_offset(dir.dir_start, *entry.duplicate), bytes)) { return -1; }
    if (store_plain_name(dir, entry.dos_name, *entry.duplicate) != 0) { return -1; }
    dir.recorded += 1;
    // A smaller file leaves a gap in the start addresses; a larger one moves
    // every file after it up.
    const yuf_dir_entry e{bytes};
    if (old_length < entry.sectors) {
        return shift_following_starts(dir, *entry.duplicate + 1, e.start() + entry.sectors);
    }
    return 0;
}

}  // namespace

duplicate_search find_checkin_duplicate(std::string_view name, dos_handle directory_file) {
    // Every slot up to the end marker is read: one that cannot be read might
    // hold the name, so it is an error, never "no duplicate".
    const std::optional<directory_place> place = read_directory_place(directory_file);
    if (!place) { return {}; }
    if (dos_seek(directory_file, place->slot_offset(0), 0) != place->slot_offset(0)) { return {}; }
    const std::uint32_t slots = place->slots();
    for (std::uint32_t slot = 0; slot < slots; ++slot) {
        entry_bytes bytes{};
        if (dos_read(directory_file, bytes) != static_cast<long>(bytes.size())) { return {}; }
        const yuf_dir_entry e{bytes};
        if (e.type() == type_end) { break; }
        if (e.type() != type_purged && e.name() == name.substr(0, kov_name_size)) { return {true, slot}; }
    }
    return {true, std::nullopt};
}

int make_replaced_entry(const kov_directory& dir, const checkin_entry& entry,
                        std::span<std::uint8_t, dir_entry_size> out) {
    entry_bytes bytes{};
    std::uint32_t old_length = 0;
    if (!build_replaced_entry(dir, entry, bytes, old_length)) { return -1; }
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return 0;
}

int write_checkin_entry(kov_directory& dir, const checkin_entry& entry) {
    return entry.duplicate ? write_replaced_entry(dir, entry) : write_new_entry(dir, entry);
}

int shift_following_starts(kov_directory& dir, std::uint32_t first_slot, std::uint32_t first_start) {
    return kov_shift_starts(dir.file.get(), dir.dir_start, dir.dir_length, first_slot, first_start);
}

}  // namespace kov
