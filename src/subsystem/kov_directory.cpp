// KOVYUF.DIR: opening or creating it, finding where the next entry goes, the
// append protocol, and putting the file back to rest (read-only) at the end.
#include "subsystem/kov_directory.h"
#include "subsystem/directory_problem.h"

#include <algorithm>
#include <array>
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
    return dos_commit_directory(directory) == 0;
}

void show_with(const char* format, const std::string& text) {
    std::array<char, 512> line{};
    std::snprintf(line.data(), line.size(), format, text.c_str());
    show_message(line.data());
}


// Writes the staged DOS-name records, one write per run of adjacent slots;
// false when a write fails.
bool write_staged_names(kov_directory& dir) {
    auto names = std::move(dir.staged_names);
    dir.staged_names.clear();
    std::vector<std::uint8_t> run;
    std::uint32_t run_first = 0;
    auto write_run = [&] {
        const long at = name_record_offset(dir.name_table_sector, run_first);
        const bool ok = run.empty() || (dos_seek(dir.file.get(), at, 0) == at &&
                                        dos_write(dir.file.get(), run) == static_cast<long>(run.size()));
        run.clear();
        return ok;
    };
    for (const auto& [slot, record] : names) {
        if (!run.empty() && slot != run_first + run.size() / 16) {
            if (!write_run()) { return false; }
        }
        if (run.empty()) { run_first = slot; }
        run.insert(run.end(), record.begin(), record.end());
    }
    return write_run();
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
    if (!yuf_read_label(dir.file.get(), label)) {
        show_message("Cannot access " + dir.path + ".\n" + directory_file_damage(dir.file.get(), dir.path));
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
        show_message("An error has occurred while reading " + dir.path + ".\n" +
                     directory_file_damage(file, dir.path));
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
        show_message("An error has occurred while reading " + dir.path + ".\n" +
                     directory_file_damage(file, dir.path));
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
    dir.unsettled = true;
    dir.unsettled_bytes += std::uint64_t{length} * directory_sector_size;
    dir.buffer_clean = false;
    if (dir.append_slot % entries_per_sector == 0) {
        // The full sector waits in memory for the flush of its data.
        dir.staged_sectors.emplace_back(dir.current_sector, dir.sector_buffer);
        dir.buffer_clean = true;
        dir.current_sector += 1;
        dir.remaining_sectors -= 1;
        if (dir.remaining_sectors > 0 && !read_directory_sector(dir.file.get(), dir.current_sector, dir.sector_buffer)) {
            // The buffer no longer holds the next sector: no more appends.
            dir.remaining_sectors = 0;
            return -1;
        }
    }
    if (dir.unsettled_bytes >= kov_settle_bytes) { return kov_flush_sector(dir); }
    return 0;
}

int kov_flush_sector(kov_directory& dir) {
    if (!dir.unsettled && dir.buffer_clean && dir.staged_sectors.empty() && dir.staged_names.empty()) { return 0; }
    // The data first: an entry on the medium always names complete data.
    // Entries whose data may not be there are never written: they are
    // dropped, and the run ends (no further appends).
    if (dir.unsettled && dos_commit_drive(dir.directory) != 0) {
        dir.staged_sectors.clear();
        dir.staged_names.clear();
        dir.buffer_clean = true;
        dir.unsettled = false;
        dir.remaining_sectors = 0;
        show_with("The copied files could not be flushed to the disc holding %s.\n", dir.path);
        return -1;
    }
    bool written = true;
    for (const auto& [sector, bytes] : dir.staged_sectors) {
        written = written && write_directory_sector(dir.file.get(), sector, bytes);
    }
    dir.staged_sectors.clear();
    if (!dir.buffer_clean) {
        written = written && write_directory_sector(dir.file.get(), dir.current_sector, dir.sector_buffer);
        dir.buffer_clean = true;
    }
    written = write_staged_names(dir) && written;
    dir.unsettled = false;
    dir.unsettled_bytes = 0;
    if (!written || dos_commit(dir.file.get()) != 0) {
        dir.remaining_sectors = 0;
        show_with("An error has occurred while writing %s.\n", dir.path);
        return -1;
    }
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
    if (dir.recorded > 0 && kov_flush_sector(dir) != 0) { result = -1; }
    dir.staged_sectors.clear();
    dir.staged_names.clear();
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
    auto& kept = dir.staged_names[dir.append_slot];
    std::copy(record.begin(), record.end(), kept.begin());
}

free_space check_free_space(const std::string& directory, std::uint64_t bytes) {
    const int drive = drive_of_path(directory);
    if (drive < 0) { return free_space::unknown; }
    return check_free_space_on(drive, bytes);
}

free_space check_free_space_on(int drive, std::uint64_t bytes) {
    // The host's own figure: the DOS figure stops below 2 GiB, and a file
    // must not be refused for that while the host has room for it.
    const std::int64_t free = host_free_bytes(drive);
    select_disk(start_place.start_drive);
    if (free < 0) { return free_space::unknown; }
    if (static_cast<std::uint64_t>(free) < bytes) {
        show_message(too_little_space_text(drive, bytes, static_cast<std::uint64_t>(free)));
        return free_space::too_little;
    }
    return free_space::enough;
}

std::string too_little_space_text(int drive, std::uint64_t needed, std::uint64_t free) {
    // One message of two lines: in the menu a second message would take
    // the first one's place.
    std::array<char, 160> text{};
    std::snprintf(text.data(), text.size(),
                  "There is not enough disc space left.\nDrive %c: has %llu bytes free, %llu are needed.\n",
                  static_cast<char>('A' + drive), static_cast<unsigned long long>(free),
                  static_cast<unsigned long long>(needed));
    return text.data();
}

writable_file::writable_file(std::string path) : path_(std::move(path)) {
    dos_set_readonly(path_, false);
}

writable_file::~writable_file() {
    if (restore_) { dos_set_readonly(path_, true); }
}

}  // namespace kov
