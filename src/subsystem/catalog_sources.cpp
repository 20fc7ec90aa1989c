/*
 * Lets the catalog read a volume through one interface, whether it lies on a disc or in an open
 * directory file. The disc side works from sectors and the entry itself, while the directory side
 * also consults the name records kept in its file. Both turn lower-level results into the few
 * outcomes the catalog handles.
 */
#include "subsystem/catalog_sources.h"

#include "disc/yuf_sectors.h"
#include "subsystem/directory_file.h"
#include "subsystem/directory_problem.h"
#include "subsystem/dos_names.h"

namespace kov {

bool disc_volume_source::read_sector(std::uint32_t sector, std::span<std::uint8_t, 256> buffer) const {
    return yuf_rsector(drive_index_, buffer, sector, 1).ok();
}

std::optional<std::string> disc_volume_source::dos_name(const yuf_dir_entry& entry, std::uint32_t /*slot*/,
                                                        std::uint32_t /*table_sector*/) const {
    // Needs no lookup, so a disc entry always gets a name.
    return dos_base_name(entry.name());
}

name_record_state disc_volume_source::name_record(std::uint32_t /*table_sector*/, std::uint32_t /*slot*/,
                                                  std::span<std::uint8_t, 16> /*record*/) const {
    // A disc has no name records; the buffer is left untouched.
    return name_record_state::past_end;
}

bool directory_volume_source::read_sector(std::uint32_t sector, std::span<std::uint8_t, 256> buffer) const {
    return read_directory_sector(file_, sector, buffer);
}

std::optional<std::string> directory_volume_source::dos_name(const yuf_dir_entry& entry, std::uint32_t slot,
                                                             std::uint32_t table_sector) const {
    std::string name = dos_base_name(entry.name());
    // A failed lookup gives no name at all, rather than the unconfirmed base name.
    if (dos_name_lookup(name, file_, slot, table_sector) != 0) { return std::nullopt; }
    return name;
}

name_record_state directory_volume_source::name_record(std::uint32_t table_sector, std::uint32_t slot,
                                                       std::span<std::uint8_t, 16> record) const {
    switch (read_name_record(file_, table_sector, slot, record)) {
    case record_read::whole: return name_record_state::whole;
    case record_read::past_end: return name_record_state::past_end;
    case record_read::failed: break;
    }
    return name_record_state::failed;
}

std::string directory_volume_source::damage() const {
    // Joined without a separator, so directory_ must already end with "\" or ":".
    return directory_file_damage(file_, directory_ + kov_directory_name);
}

}  // namespace kov
