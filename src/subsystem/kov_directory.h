// The KOV directory file KOVYUF.DIR: opening or creating it, the append
// protocol, and the files-at-rest rule (read-only between operations).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "subsystem/directory_file.h"

namespace kov {

// The open destination directory file of one operation.
struct kov_directory {
    std::string directory;            // the subsystem's directory, ends with "\" or ":"
    std::string path;                 // directory + "KOVYUF.DIR"
    dos_file file;                    // open read/write while the run lasts
    std::uint16_t dir_start = 0;
    std::uint16_t dir_length = 0;
    std::uint16_t name_table_sector = 0;
    bool created_now = false;
    std::uint32_t append_slot = 0;
    std::uint32_t current_sector = 0;
    std::uint32_t remaining_sectors = 0;
    std::uint32_t next_data_address = 0;
    std::array<std::uint8_t, 256> sector_buffer{};
    bool buffer_clean = true;
    std::uint32_t recorded = 0;       // entries appended by this operation
    // An entry put into the buffer whose commit has not come yet; closing
    // puts the slot's old bytes back so that only committed entries are kept.
    bool entry_pending = false;
    std::array<std::uint8_t, 32> slot_backup{};
    // The drive of the destination directory, found at the free-space check
    // of the run's first file (later files go to the same directory); -1
    // until then.
    mutable int destination_drive = -1;
    // Free bytes of that drive as last asked, less what the files of this
    // run asked for since; -1 until asked (see create_kov_destination).
    mutable std::int64_t free_estimate = -1;
    // What the appends recorded but the file does not hold yet: the
    // directory sectors they filled and their DOS-name records (by slot).
    // They are written only after the data files they name are on the
    // medium (kov_flush_sector), so that no entry outlives its data in a
    // power cut. A directory is small: the whole run fits in memory.
    std::vector<std::pair<std::uint32_t, std::array<std::uint8_t, 256>>> staged_sectors;
    std::map<std::uint32_t, std::array<std::uint8_t, 16>> staged_names;
    // Bytes of data named by entries that are not on the medium yet; past
    // kov_settle_bytes the appends flush on their own.
    std::uint64_t unsettled_bytes = 0;
    bool unsettled = false;           // entries recorded since the last flush

    kov_directory() = default;
    kov_directory(const kov_directory&) = delete;
    kov_directory& operator=(const kov_directory&) = delete;
    // Closes through kov_close_directory when still open.
    ~kov_directory();
};

// Opens or creates `directory` + "KOVYUF.DIR" (clears its read-only
// attribute); `directory` ends with "\" or ":".
int kov_open_directory(kov_directory& dir, const std::string& directory);
// Slots from 4096 on have no generated DOS name, so appends stop there: a
// longer directory counts as full from that slot (remaining_sectors says so).
inline constexpr std::uint32_t kov_slot_limit = 4096;
int kov_find_append_slot(kov_directory& dir);
// Puts the entry into the append slot of the sector buffer with the next
// data address and the current date. The caller has checked remaining_sectors.
void kov_append_entry(kov_directory& dir, std::span<const std::uint8_t, 32> entry);
// After the entry's file was written: counts it as recorded, advances the
// slot, writes the sector when it is full. 0 or -1. A caller that writes the
// sector itself adds to `recorded` instead, so that closing keeps the file.
int kov_commit_slot(kov_directory& dir, std::uint32_t length);
// Data copied by the appends before they flush without waiting for the end:
// a huge copy never holds all of its entries back.
inline constexpr std::uint64_t kov_settle_bytes = std::uint64_t{16} << 20;
// Makes the appends so far durable: one flush of the destination's medium
// (the data files and their names), then the staged directory sectors, the
// buffered one and the DOS-name records are written and KOVYUF.DIR flushed.
// 0, or -1 after a message.
int kov_flush_sector(kov_directory& dir);
// Keeps the 16-byte DOS-name record of the append slot, to be written to the
// name table with the directory sectors (kov_flush_sector).
void kov_stage_name(kov_directory& dir, std::span<const std::uint8_t, 16> record);
// Ends the run whatever ended it: writes a pending sector, closes the file,
// sets KOVYUF.DIR read-only again; a file created by this run in which
// nothing was recorded is deleted instead. 0, or -1 when the pending sector
// could not be written.
int kov_close_directory(kov_directory& dir);

// Whether the drive holding a directory has room for a number of bytes, by
// the host's figure (not the DOS figure, which stops below 2 GiB). The
// values are the numbers the check is known by.
enum class free_space : int {
    enough = 1,
    too_little = 0,  // "There is not enough disc space left." was shown, and the figures
    unknown = -1,    // the drive or its free space cannot be found (no message)
};
free_space check_free_space(const std::string& directory, std::uint64_t bytes);
// The same for a drive already known.
free_space check_free_space_on(int drive, std::uint64_t bytes);
// "There is not enough disc space left." and the line after it: what the
// drive has and what was asked for.
std::string too_little_space_text(int drive, std::uint64_t needed, std::uint64_t free);

// Opens an existing KOV data file or KOVYUF.DIR for writing: clears the
// read-only attribute first, sets it again when the guard ends.
class writable_file {
public:
    explicit writable_file(std::string path);
    ~writable_file();
    writable_file(const writable_file&) = delete;
    writable_file& operator=(const writable_file&) = delete;
    [[nodiscard]] const std::string& path() const { return path_; }
    void keep_writable() { restore_ = false; }  // e.g. the file was deleted
private:
    std::string path_;
    bool restore_ = true;
};

}  // namespace kov
