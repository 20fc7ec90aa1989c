// KOVYUF.DIR: opening or creating it, finding where the next entry goes, the
// append protocol, and putting the file back to rest (read-only) at the end.
#include "subsystem/kov_directory.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "disc/drive_services.h"
#include "ui/process_state.h"
#include "subsystem/directory_hold.h"
#include "subsystem/directory_file.h"
#include "ui/screen.h"
#include "volume/yuf_volume.h"

namespace kov {

namespace {

// Room that a new KOVYUF.DIR needs before it is created.
constexpr std::uint32_t new_directory_bytes = 0x1700;

// A new directory file is written under this name and renamed into place
// when complete, so that a run killed meanwhile never leaves a half-made
// KOVYUF.DIR behind. No KOV name derives it: derived names carry at most
// two characters after the dot, and generated ones hexadecimal digits.
constexpr const char* new_directory_work_name = "KOVYUF.$$$";

// Writes a complete empty directory file under the work name in `directory`,
// flushed to the medium, and renames it to `path`. False when any step fails
// (the work file is gone again then).
bool create_directory_file(const std::string& directory, const std::string& path) {
    const std::string work = directory + new_directory_work_name;
    dos_file file(dos_create_new(work));
    if (!file && dos_last_error() == dos_error::file_exists) {
        // Left by a run that was killed before its rename: never in use.
        dos_set_readonly(work, false);
        dos_delete(work);
        file = dos_file(dos_create_new(work));
    }
    if (!file) { return false; }
    const bool written = yuf_write_empty_directory_file(file.get(), directory) == 0 && dos_commit(file.get()) == 0;
    const bool closed = file.close() == 0;
    // The rename never replaces: a KOVYUF.DIR that appeared meanwhile stays.
    if (!written || !closed || dos_rename(work, path) != 0) {
        dos_delete(work);
        return false;
    }
    return true;
}

void show_with(const char* format, const std::string& text) {
    std::array<char, 512> line{};
    std::snprintf(line.data(), line.size(), format, text.c_str());
    show_message(line.data());
}


// Writes the staged DOS-name records in one piece; false when it fails.
bool write_staged_names(kov_directory& dir) {
    static_assert(sizeof dir.staged_names == std::size_t{entries_per_sector} * 16);
    if (dir.staged_count == 0) { return true; }
    const long at = name_record_offset(dir.name_table_sector, dir.staged_first);
    const auto bytes = std::span<const std::uint8_t>(dir.staged_names).first(std::size_t{dir.staged_count} * 16);
    dir.staged_count = 0;
    return dos_seek(dir.file.get(), at, 0) == at && dos_write(dir.file.get(), bytes) == static_cast<long>(bytes.size());
}

// Sectors of the directory that appends may use.
std::uint32_t usable_sectors(const kov_directory& dir) {
    return std::min<std::uint32_t>(dir.dir_length, kov_slot_limit / entries_per_sector);
}

}  // namespace

kov_directory::~kov_directory() {
    if (file.is_open()) { kov_close_directory(*this); }
}

int kov_open_directory(kov_directory& dir, const std::string& directory) {
    dir.directory = directory;
    dir.path = directory + kov_directory_name;
    dir.created_now = false;
    dir.recorded = 0;
    dir.entry_pending = false;
    dir.buffer_clean = true;
    // The run holds the directory from here to its end (a no-op when the
    // operation took it already): appends of two runs never meet in a slot,
    // and what a stopped pack or replacement left is settled first.
    if (kov_hold_directory(directory, lock_mode::exclusive) != 0) { return -1; }
    const int was_readonly = dos_get_readonly(dir.path);
    dos_set_readonly(dir.path, false);  // fails harmlessly when there is no file yet
    dir.file = dos_file(dos_open(dir.path, open_mode::read_write));
    if (!dir.file) {
        if (dos_last_error() != dos_error::file_not_found) {
            if (was_readonly == 1) { dos_set_readonly(dir.path, true); }
            show_with("Cannot access %s.\n", dir.path);
            return -1;
        }
        const free_space space = check_free_space(directory, new_directory_bytes);
        if (space == free_space::too_little) { return -1; }
        if (space == free_space::unknown) {
            show_with("Cannot create %s.\n", kov_directory_name);
            return -1;
        }
        if (!create_directory_file(directory, dir.path)) {
            show_with("Cannot create %s.\n", kov_directory_name);
            return -1;
        }
        dir.created_now = true;
        dir.file = dos_file(dos_open(dir.path, open_mode::read_write));
        if (!dir.file) {
            dos_delete(dir.path);
            show_with("Cannot create %s.\n", kov_directory_name);
            return -1;
        }
    }

    std::array<std::uint8_t, label_size> label{};
    if (!yuf_parse_label(dir.file.get(), label)) {
        show_with("Cannot access %s.\n", dir.path);
        dir.file.close();
        if (dir.created_now) {
            dos_delete(dir.path);
        } else {
            dos_set_readonly(dir.path, true);
        }
        return -1;
    }
    const yuf_label_view view{label};
    dir.dir_start = view.directory_start();
    dir.dir_length = view.directory_length();
    dir.name_table_sector = static_cast<std::uint16_t>(dir.dir_start + dir.dir_length);
    dir.next_data_address = std::uint32_t{dir.dir_start} + dir.dir_length;
    return 0;
}

int kov_find_append_slot(kov_directory& dir) {
    const dos_handle file = dir.file.get();
    std::array<std::uint8_t, directory_sector_size> sector{};
    bool any_live = false;
    std::uint32_t last_live = 0;
    std::uint64_t highest_end = 0;

    // The walk reads at most dir_length sectors and stops at a short read,
    // so even a foreign file that claims a huge directory ends here.
    directory_walk walk(file, {dir.dir_start, dir.dir_length}, sector);
    const walk_end end = walk.each_entry([&](const yuf_dir_entry& entry, std::uint32_t slot) {
        if (entry.live()) {
            any_live = true;
            last_live = slot;
            highest_end = std::max<std::uint64_t>(highest_end, std::uint64_t{entry.start()} + entry.length());
        }
        return true;
    });
    if (end == walk_end::read_failed) {
        show_with("An error has occurred while reading %s.\n", dir.path);
        return -1;
    }

    dir.append_slot = any_live ? last_live + 1 : 0;
    if (dir.append_slot >= entries_per_sector * usable_sectors(dir)) {
        show_message("The destination KOV directory file is full!\n");
        return -1;
    }
    const std::uint64_t first_data = std::uint64_t{dir.dir_start} + dir.dir_length;
    dir.next_data_address = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::max(highest_end, first_data), 0xFFFFFFFFu));

    dir.current_sector = dir.dir_start + dir.append_slot / entries_per_sector;
    dir.remaining_sectors = usable_sectors(dir) - dir.append_slot / entries_per_sector;
    if (!read_directory_sector(file, dir.current_sector, dir.sector_buffer)) {
        show_with("An error has occurred while reading %s.\n", dir.path);
        return -1;
    }
    dir.buffer_clean = true;
    dir.entry_pending = false;
    return 0;
}

void kov_append_entry(kov_directory& dir, std::span<const std::uint8_t, 32> entry) {
    yuf_dir_entry appended = entry_at(dir.sector_buffer, static_cast<int>(dir.append_slot % entries_per_sector));
    if (!dir.entry_pending) { std::copy(appended.bytes.begin(), appended.bytes.end(), dir.slot_backup.begin()); }
    std::copy(entry.begin(), entry.end(), appended.bytes.begin());
    appended.set_start(dir.next_data_address);
    yuf_date_stamp(appended.date());
    dir.entry_pending = true;
    dir.buffer_clean = false;
}

int kov_commit_slot(kov_directory& dir, std::uint32_t length) {
    dir.entry_pending = false;
    dir.next_data_address += length;
    dir.append_slot += 1;
    dir.recorded += 1;
    if (dir.append_slot % entries_per_sector != 0) {
        dir.buffer_clean = false;
        return 0;
    }
    if (!write_staged_names(dir) || !write_directory_sector(dir.file.get(), dir.current_sector, dir.sector_buffer)) {
        return -1;
    }
    dir.remaining_sectors -= 1;
    if (dir.remaining_sectors > 0 && dos_read(dir.file.get(), dir.sector_buffer) != 256) {
        // The sector is on disc; the buffer no longer holds the next one.
        dir.buffer_clean = true;
        dir.current_sector += 1;
        dir.remaining_sectors = 0;
        return -1;
    }
    dir.buffer_clean = true;
    dir.current_sector += 1;
    return 0;
}

int kov_flush_sector(kov_directory& dir) {
    if (!write_staged_names(dir)) { return -1; }
    if (dir.buffer_clean) { return 0; }
    if (!write_directory_sector(dir.file.get(), dir.current_sector, dir.sector_buffer)) { return -1; }
    dir.buffer_clean = true;
    return 0;
}

int kov_close_directory(kov_directory& dir) {
    if (!dir.file) { return 0; }
    int result = 0;
    if (dir.entry_pending) {
        // Appended but never committed: its file was not completed.
        const std::size_t offset = std::size_t{dir_entry_size} * (dir.append_slot % entries_per_sector);
        std::copy(dir.slot_backup.begin(), dir.slot_backup.end(), dir.sector_buffer.begin() + static_cast<long>(offset));
        dir.entry_pending = false;
    }
    if (!write_staged_names(dir)) { result = -1; }
    if (dir.recorded > 0 && kov_flush_sector(dir) != 0) { result = -1; }
    dir.buffer_clean = true;
    if (dir.file.close() != 0) { result = -1; }

    if (dir.created_now && dir.recorded == 0) {
        dos_delete(dir.path);
    } else {
        dos_set_readonly(dir.path, true);
    }
    return result;
}

void kov_stage_name(kov_directory& dir, std::span<const std::uint8_t, 16> record) {
    const std::uint32_t room = entries_per_sector;
    // A slot outside the records kept (not the next one) sends them first.
    if (dir.staged_count > 0 &&
        (dir.append_slot < dir.staged_first || dir.append_slot - dir.staged_first >= room ||
         dir.append_slot - dir.staged_first > dir.staged_count)) {
        write_staged_names(dir);
    }
    if (dir.staged_count == 0) { dir.staged_first = dir.append_slot; }
    const std::uint32_t index = dir.append_slot - dir.staged_first;
    std::copy(record.begin(), record.end(), dir.staged_names.begin() + static_cast<long>(index) * 16);
    dir.staged_count = std::max(dir.staged_count, index + 1);
}

free_space check_free_space(const std::string& directory, std::uint32_t bytes) {
    const int drive = drive_of_path(directory);
    if (drive < 0) { return free_space::unknown; }
    return check_free_space_on(drive, bytes);
}

free_space check_free_space_on(int drive, std::uint32_t bytes) {
    const std::int64_t free = free_bytes(drive);
    select_disk(start_place.start_drive);
    if (free < 0) { return free_space::unknown; }
    if (free < std::int64_t{bytes}) {
        show_message("There is not enough disc space left.\n");
        return free_space::too_little;
    }
    return free_space::enough;
}

writable_file::writable_file(std::string path) : path_(std::move(path)) {
    dos_set_readonly(path_, false);
}

writable_file::~writable_file() {
    if (restore_) { dos_set_readonly(path_, true); }
}

}  // namespace kov
