// Copies a whole KOV subsystem into another DOS directory: every live entry of
// the source KOVYUF.DIR is appended to the destination's KOVYUF.DIR (created
// when missing) and its DOS file is copied, cut or padded with 0xFF to
// exactly the length its entry states (padded within its last sector only:
// a file shorter than that is left out).
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "copy/copies.h"
#include "subsystem/directory_problem.h"
#include "copy/copy_support.h"
#include "disc/directory_locks.h"
#include "disc/drive_services.h"
#include "platform/screen/console.h"
#include "ui/process_state.h"
#include "subsystem/directory_file.h"
#include "subsystem/directory_hold.h"
#include "subsystem/dos_names.h"
#include "subsystem/kov_directory.h"
#include "ui/text.h"
#include "ui/screen.h"
#include "volume/yuf_volume.h"
#include "ui/long_step.h"

namespace kov {
namespace {

struct kov_copy_state {
    std::string source_dir;           // ends with "\" or ":"
    std::string source_damage;        // the line naming a damaged source KOVYUF.DIR, or ""
    dos_file source;                  // the source KOVYUF.DIR, read-only
    std::uint16_t source_table = 0;   // first sector of its DOS-name table
    std::uint32_t source_slot = 0;    // source entries handled, purged ones included
    dos_name_table_view source_names; // the sector of the table read last
    kov_directory dir;                // the destination KOVYUF.DIR
    int file_count = 0;
    bool skipped = false;             // a source file was missing
    output_policy policy;
};

// The source is a directory, whatever the message of a disc copy says; the
// line after it names a damaged KOVYUF.DIR.
std::string source_read_error(const kov_copy_state& state) {
    return "Read error has occurred while reading the source directory.\n" + state.source_damage;
}

kov_source_place source_place(kov_copy_state& state) {
    return {state.source_dir, state.source.get(), state.source_table, state.source_names};
}

// Copies the DOS file of one source entry into the destination. 0 copied, 1
// skipped (missing, a link, too short for its entry), -1 failure (message
// shown).
int copy_kov_file(kov_copy_state& state, const yuf_dir_entry& entry) {
    kov_source_file source;
    const std::uint32_t length = entry.length();
    const int opened = open_kov_source(source_place(state), state.source_slot, entry.name(), length,
                                       source_read_error(state), source);
    if (opened != 0) { return opened; }

    // The destination always starts from the derived name, whatever name the
    // file had in the source directory.
    const std::string base = dos_base_name(entry.name());
    kov_destination destination;
    if (create_kov_destination(state.dir, base, length, true, destination, state.policy) != 0) { return -1; }

    const std::size_t unit = copy_chunk_bytes();
    std::uint64_t remaining = std::uint64_t{length} * 256;
    bool exhausted = false;
    while (remaining > 0) {
        if (long_step_stopping()) {  // the run is stopping: the file in progress goes
            discard_destination(destination);
            return -1;
        }
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, unit));
        const std::span<std::uint8_t> chunk = copy_area.copy_buffer.first(n);
        if (read_padded(source.file.get(), exhausted, chunk) < 0) {
            discard_destination(destination);
            show_message(scratch_text("Read from source file %s failed.\n", source.path.c_str()));
            return -1;
        }
        if (dos_write(destination.file.get(), chunk) != static_cast<long>(n)) {
            discard_destination(destination);
            show_message("Write to the destination KOV file failed.\n");
            return -1;
        }
        remaining -= n;
    }

    kov_stage_name(state.dir, destination.record);
    finish_destination(destination);
    return 0;
}

// The eight entries of one source directory sector.
step_end copy_kov_sector(kov_copy_state& state, std::span<std::uint8_t, 256> sector) {
    for (int k = 0; k < entries_per_sector; ++k) {
        const yuf_dir_entry entry = entry_at(sector, k);
        const std::uint16_t type = entry.type();
        if (type == type_end) {
            if (!flush_copied_entries(state.dir)) { return step_end::fail; }
            return state.skipped ? step_end::fail : step_end::done;
        }
        if (type != type_purged) {
            if (state.dir.remaining_sectors == 0) {
                show_message("The destination KOV directory file is full!\n");
                return step_end::fail;
            }
            if (!state.policy.batch) {
                clear_work_area(display.main_attribute);
                set_cursor(0, 2, 0);
            } else {
                restore_cursor(0);
            }
            if (!state.policy.quiet) {
                const std::string name(entry.name());
                console_printf("File count = %-50d \n", state.file_count + 1);
                // All ten bytes of the name, a NUL too.
                console_write("Copying file: \"" + name + "\"" + std::string(20, ' ') + "\n");
            }
            hide_cursor(0);
            const int copied = copy_kov_file(state, entry);
            if (copied < 0) { return step_end::fail; }
            if (copied == 1) {
                state.skipped = true;
            } else {
                kov_append_entry(state.dir, entry.bytes);
                ++state.file_count;
                if (!commit_copied_entry(state.dir, entry.length())) { return step_end::fail; }
            }
        }
        ++state.source_slot;
    }
    return step_end::next;
}

step_end read_error(const kov_copy_state& state) {
    return source_read_failed(source_read_error(state), state.source_slot != 0);
}

// The bytes the whole run claims: the length of every live entry. With
// `looked_at`, only those whose DOS file will be copied count (those that
// are missing, links or too short are left out, as the walk will leave
// them); that costs an open of every file. A directory that cannot be read
// to its end counts up to there; the walk then reports where it fails.
std::uint64_t bytes_to_copy(kov_copy_state& state, bool looked_at) {
    std::array<std::uint8_t, 256> sector{};
    if (!read_directory_sector(state.source.get(), 0, sector)) { return 0; }
    const yuf_label_view label{sector};
    const std::uint16_t dir_start = label.directory_start();
    const std::uint16_t dir_length = label.directory_length();
    state.source_table = static_cast<std::uint16_t>(dir_start + dir_length);
    std::uint64_t total = 0;
    std::uint32_t slot = 0;
    for (std::uint32_t n = 0; n < dir_length; ++n) {
        if (!read_directory_sector(state.source.get(), dir_start + n, sector)) { return total; }
        for (int k = 0; k < entries_per_sector; ++k, ++slot) {
            const yuf_dir_entry entry = entry_at(sector, k);
            if (entry.type() == type_end) { return total; }
            if (entry.type() == type_purged) { continue; }
            kov_source_file source;
            if (!looked_at ||
                look_for_kov_source(source_place(state), slot, entry.name(), entry.length(), source) ==
                    source_look::opened) {
                total += std::uint64_t{entry.length()} * 256;
            }
        }
    }
    return total;
}

// Whether the destination has room for the whole run, before anything is
// written: a run stopped by a full disc part-way leaves a directory half
// copied. The entries' claims decide when they fit; when they do not, the
// files that will really be copied (a hostile length over a short file is
// left out, and takes no room). False after the message.
bool room_for_run(kov_copy_state& state, const std::string& dest_dir) {
    const int drive = drive_of_path(dest_dir);
    if (drive < 0) { return true; }  // a lost directory fails at its create
    const std::int64_t free = host_free_bytes(drive);
    select_disk(start_place.start_drive);
    if (free < 0 || bytes_to_copy(state, false) <= static_cast<std::uint64_t>(free)) { return true; }
    return check_free_space_on(drive, bytes_to_copy(state, true)) != free_space::too_little;
}

step_end copy_kov_directory(kov_copy_state& state) {
    if (kov_find_append_slot(state.dir) != 0) { return step_end::fail_at_start; }

    std::array<std::uint8_t, 256> sector{};
    if (!read_directory_sector(state.source.get(), 0, sector)) { return read_error(state); }
    const yuf_label_view label{sector};
    const std::uint16_t dir_start = label.directory_start();
    const std::uint16_t dir_length = label.directory_length();
    state.source_table = static_cast<std::uint16_t>(dir_start + dir_length);

    hide_cursor(0);
    for (std::uint32_t n = 0; n < dir_length; ++n) {
        if (!read_directory_sector(state.source.get(), dir_start + n, sector)) { return read_error(state); }
        const step_end run = copy_kov_sector(state, sector);
        if (run != step_end::next) { return run; }
    }
    // No end marker: the source directory was full to its last slot.
    if (!flush_copied_entries(state.dir)) { return step_end::fail; }
    return state.skipped ? step_end::fail : step_end::done;
}

// Opens the source directory's KOVYUF.DIR; with `see_to_it`, the user may
// fix access once.
int open_source_directory(kov_copy_state& state, const std::function<void()>& see_to_it) {
    const std::string path = state.source_dir + kov_directory_name;
    for (int attempt = 1;; ++attempt) {
        state.source.reset(dos_open(path, open_mode::read));
        if (state.source) {
            // The file is held for the run: what is wrong with it, if
            // anything, is known from the start.
            state.source_damage = directory_file_damage(state.source.get(), path);
            return 0;
        }
        show_message(scratch_text("Cannot open %s.\n", path.c_str()));
        if (!see_to_it || attempt == 2) { return -1; }
        see_to_it();
    }
}

}  // namespace

operation_end copy_kov_to_kov(const kov_copy_request& request) {
    kov_copy_state state;
    state.source_dir = request.source_dir;
    state.policy = request.policy;
    std::string dest_dir = request.dest_dir;
    if (open_source_directory(state, request.see_to_the_source) != 0) { return operation_end::failed; }

    if (request.destination) {
        const copy_answer answer = request.destination(dest_dir);
        if (answer != copy_answer::given) { return answer_end(answer); }
    }
    if (!state.policy.quiet) { console_printf("Opening/creating file %s \n", kov_directory_name); }

    // Both directories are held from here on, taken together in the fixed
    // order; the source file is opened again under the lock.
    if (lock_for_run({{state.source_dir, lock_mode::shared}, {dest_dir, lock_mode::exclusive}}) != 0 ||
        kov_hold_directory(state.source_dir, lock_mode::shared) != 0) {
        return operation_end::failed;
    }
    if (open_source_directory(state, request.see_to_the_source) != 0) { return operation_end::failed; }
    if (!room_for_run(state, dest_dir)) { return operation_end::failed; }
    if (kov_open_directory(state.dir, dest_dir) != 0) { return operation_end::failed; }
    const step_end run = copy_kov_directory(state);
    // Whatever ended the run, the entries of every file copied are written
    // before the file is closed. A directory file made now stays, even empty,
    // when the run completed; after an error it goes if nothing is in it.
    if (run == step_end::done) { state.dir.created_now = false; }
    const int closed = close_copied_directory(state.dir, run == step_end::done);
    if (run == step_end::fail_at_start) { return operation_end::failed; }

    place_cursor(0, 5, 0);
    if (!state.policy.quiet) {
        console_write("DOS to DOS KOV directory copy is complete.\n");
        console_printf("Number of files copied is %d.%30s\n", state.file_count, " ");
    }
    if (run != step_end::done) {
        show_files_left_out(state.file_count, count_directory_files(state.source.get()), state.policy);
    }
    return run == step_end::done && closed == 0 ? operation_end::done : operation_end::failed;
}

}  // namespace kov
