// DOS names of KOV files: the derived base name, generated unique names, and
// the DOS-name table of KOVYUF.DIR (one 16-byte record per slot).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"

namespace kov {

using dos_name_record = std::array<std::uint8_t, 16>;

extern const std::array<char, 128> dos_char_map;

// DOS name of a 10-character KOV name ("_" when all blank).
std::string dos_base_name(std::string_view kov_name);
// A generated name and the record that stores it (the name, byte 15 = 1);
// both empty for slots from 4096 on, which have no generated name.
struct generated_dos_name {
    std::string name;
    dos_name_record record{};
};
generated_dos_name dos_generate_name(std::string_view base, std::uint32_t slot);
// The generated name alone (empty from slot 4096 on).
std::string dos_unique_name(std::string_view base, std::uint32_t slot);
// Replaces name by the slot's record when it matches and is a plain DOS file
// name; a table that ends before the record stores no name (0, name
// unchanged). -1 when the record cannot be read: a failed seek or read, or a
// record the file holds only part of (name unchanged). The caller fails its
// operation then, since the file may well carry a stored name.
[[nodiscard]] int dos_name_lookup(std::string& name, dos_handle file, std::uint32_t slot, std::uint32_t table_sector);
// One sector of a DOS-name table as last read, for a run that looks up the
// records of many slots of a file it does not change: each sector is read
// once instead of one record at a time.
struct dos_name_table_view {
    std::array<std::uint8_t, 256> bytes{};
    std::int64_t sector = -1;  // held in `bytes`; -1 none yet
    std::size_t have = 0;      // bytes of it the file held
};
// dos_name_lookup through `view`.
[[nodiscard]] int dos_name_lookup(std::string& name, dos_handle file, std::uint32_t slot, std::uint32_t table_sector,
                    dos_name_table_view& view);
// The name a record gives the slot whose derived DOS name is `name`: the
// record's name when it matches (see dos_name_lookup) and is a plain DOS file
// name, else empty. A name the program keeps for its own files comes back
// too: the caller judges it (is_reserved_dos_name).
std::string stored_name_of(std::string_view name, const dos_name_record& record, std::uint32_t slot);
int dos_name_store(const dos_name_record& record, dos_handle file, std::uint32_t slot,
                   std::uint32_t table_sector);
// In the table starting at table_sector: a plain record of `name` (flag 0),
// or with clear != 0 16 zero bytes.
int dos_name_write(dos_handle file, std::string_view name, std::uint32_t slot, std::uint32_t table_sector, int clear);
// A record as it is (a generated one).
int dos_name_write(dos_handle file, const dos_name_record& record, std::uint32_t slot, std::uint32_t table_sector);
// 1..12 characters, no path characters or controls, 8.3 form.
bool is_plain_dos_name(std::string_view name);
// A name the program makes for its own work in a KOV directory, whatever
// its case: KOVYUF with any extension (the directory file, its new, old and
// work copies, the rename plan and the replace record of a stopped run) and
// any name with the extension $$$ or $$O (the work files of a replacing
// check-in). No derived or generated name is one of them.
bool is_reserved_dos_name(std::string_view name);
// The name held in a record (up to its first NUL, at most 15 bytes).
std::string record_name(const dos_name_record& record);

}  // namespace kov
