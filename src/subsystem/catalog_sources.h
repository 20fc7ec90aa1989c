// The two volumes the catalog lists: the YUF disc in a drive, and the open
// KOVYUF.DIR of a KOV directory. A disc's entries get the DOS names they
// would get in a KOV directory, so both sources live where those names are
// made.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "platform/dos/dos.h"
#include "volume/volume_source.h"

namespace kov {

// The disc in drive_index (0 = A:), read a sector at a time.
class disc_volume_source final : public volume_source {
public:
    explicit disc_volume_source(int drive_index) : drive_index_(drive_index) {}
    [[nodiscard]] bool read_sector(std::uint32_t sector, std::span<std::uint8_t, 256> buffer) const override;
    // The DOS name derived from the KOV name: a disc stores no others.
    [[nodiscard]] std::optional<std::string> dos_name(const yuf_dir_entry& entry, std::uint32_t slot,
                                                      std::uint32_t table_sector) const override;
    [[nodiscard]] name_record_state name_record(std::uint32_t table_sector, std::uint32_t slot,
                                                std::span<std::uint8_t, 16> record) const override;
    [[nodiscard]] std::string damage() const override { return {}; }

private:
    int drive_index_;
};

// An open KOVYUF.DIR (not owned) of `directory`, ending with "\" or ":".
class directory_volume_source final : public volume_source {
public:
    directory_volume_source(dos_handle file, std::string directory)
        : file_(file), directory_(std::move(directory)) {}
    [[nodiscard]] bool read_sector(std::uint32_t sector, std::span<std::uint8_t, 256> buffer) const override;
    // The stored name of the slot's record where it matches, else the derived one.
    [[nodiscard]] std::optional<std::string> dos_name(const yuf_dir_entry& entry, std::uint32_t slot,
                                                      std::uint32_t table_sector) const override;
    [[nodiscard]] name_record_state name_record(std::uint32_t table_sector, std::uint32_t slot,
                                                std::span<std::uint8_t, 16> record) const override;
    // What is wrong with the file, as directory_file_damage says it.
    [[nodiscard]] std::string damage() const override;

private:
    dos_handle file_;
    std::string directory_;
};

}  // namespace kov
