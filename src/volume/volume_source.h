// What the catalog reads a volume through: the YUF disc in a drive, or the
// KOVYUF.DIR of a KOV directory (subsystem/catalog_sources.h makes both).
// The listing knows sectors, slots and names, not where they are kept.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "volume/yuf_volume.h"

namespace kov {

// How a DOS-name record read: whole, past the end of the table (which may
// end early in a shorter file), or failed.
enum class name_record_state { whole, past_end, failed };

class volume_source {
public:
    virtual ~volume_source() = default;
    // Sector n of the volume, the label being sector 0; false when it
    // cannot be read.
    [[nodiscard]] virtual bool read_sector(std::uint32_t sector, std::span<std::uint8_t, 256> buffer) const = 0;
    // The DOS file name of the live entry in this slot, whose DOS-name
    // table starts at table_sector; nothing when its record cannot be read.
    [[nodiscard]] virtual std::optional<std::string> dos_name(const yuf_dir_entry& entry, std::uint32_t slot,
                                                              std::uint32_t table_sector) const = 0;
    // The stored 16-byte DOS-name record of a slot (a disc stores none).
    [[nodiscard]] virtual name_record_state name_record(std::uint32_t table_sector, std::uint32_t slot,
                                                        std::span<std::uint8_t, 16> record) const = 0;
    // What is wrong with the volume, said after a read of it failed; empty
    // when there is nothing to add.
    [[nodiscard]] virtual std::string damage() const = 0;
};

}  // namespace kov
