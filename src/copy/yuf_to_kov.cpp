// Copies every file of a YUF disc into a KOV directory: each file becomes one
// DOS file holding exactly its sectors, and its entry is appended to the
// directory's KOVYUF.DIR (created when the directory has none).
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "copy/copies.h"
#include "copy/copy_support.h"
#include "disc/drive_services.h"
#include "disc/transfer_failure.h"
#include "disc/yuf_sectors.h"
#include "platform/screen/console.h"
#include "ui/process_state.h"
#include "subsystem/dos_names.h"
#include "subsystem/kov_directory.h"
#include "ui/screen.h"
#include "volume/disc_diagnosis.h"
#include "volume/yuf_volume.h"
#include "ui/long_step.h"

namespace kov {
namespace {

// Runs of sectors, first and last.
using sector_runs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

void add_sector(sector_runs& runs, std::uint32_t sector) {
    if (!runs.empty() && runs.back().second + 1 == sector) {
        runs.back().second = sector;
    } else {
        runs.emplace_back(sector, sector);
    }
}

// A file left out by a salvaging copy: its name and the sectors of it
// that could not be read.
struct left_out_file {
    std::string name;  // quoted, as messages name it
    sector_runs unreadable;
};

struct yuf_copy_state {
    int drive = 0;            // the source disc's drive
    kov_directory dir;        // the destination KOVYUF.DIR
    int file_count = 0;       // files copied in this run
    int processed = 0;        // source entries handled, purged ones included
    output_policy policy;
    std::vector<left_out_file> left_out;  // with --salvage: the files passed over
};

// How copy_yuf_file ended.
enum class file_copy { copied, unreadable, failed };

// The sectors of a file that the disc cannot read, each tried on its own;
// sectors past the disc's end are not tried, and named as one run.
sector_runs unreadable_file_sectors(int drive, const yuf_dir_entry& entry) {
    sector_runs unreadable;
    const std::uint32_t volume = disc_volume_sectors(drive);
    const std::uint64_t end = std::uint64_t{entry.start()} + entry.length();
    std::array<std::uint8_t, 256> sector{};
    for (std::uint64_t s = entry.start(); s < end; ++s) {
        if (s >= volume) {
            add_sector(unreadable, static_cast<std::uint32_t>(s));
            unreadable.back().second = static_cast<std::uint32_t>(std::min<std::uint64_t>(end - 1, 0xFFFFFFFFU));
            break;
        }
        if (!yuf_rsector(drive, sector, static_cast<std::uint32_t>(s), 1).ok()) {
            add_sector(unreadable, static_cast<std::uint32_t>(s));
        }
    }
    return unreadable;
}

// "sector 174", "sectors 174-176, 180".
std::string sector_list(const sector_runs& runs) {
    const bool one = runs.size() == 1 && runs.front().first == runs.front().second;
    std::string text = one ? "sector " : "sectors ";
    for (const auto& [first, last] : runs) {
        if (&first != &runs.front().first) { text += ", "; }
        text += std::to_string(first);
        if (last != first) { text += "-" + std::to_string(last); }
    }
    return text;
}

// Copies the entry's sectors from the disc in `drive` into its DOS file in
// the destination and keeps the DOS-name record of the append slot, written
// with its directory sector. After a failure the message has been shown; a
// sector that cannot be read is `unreadable`, every other failure `failed`.
file_copy copy_yuf_file(int drive, kov_directory& dir, const yuf_dir_entry& entry, const output_policy& policy) {
    const std::string base = dos_base_name(entry.name());
    const std::uint32_t length = entry.length();
    const std::uint32_t start = entry.start();

    kov_destination destination;
    if (create_kov_destination(dir, base, length, false, destination, policy) != 0) { return file_copy::failed; }

    const std::size_t unit = copy_chunk_bytes();
    std::uint64_t remaining = std::uint64_t{length} * 256;
    std::uint32_t offset = 0;
    while (remaining > 0) {
        if (long_step_stopping()) {  // the run is stopping: the file in progress goes
            discard_destination(destination);
            return file_copy::failed;
        }
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, unit));
        const int sectors = static_cast<int>(n / 256);
        const std::span<std::uint8_t> chunk = copy_area.copy_buffer.first(n);
        if (!yuf_rsector(drive, chunk, start + offset, sectors).ok()) {
            discard_destination(destination);
            // One message: in the menu a second one would take its place.
            show_message("Read of source YUF disc failed.\n" + quoted_kov_name(entry.name()) + " was not copied: " +
                         failed_sector_text(yuf_last_failure()) + "; its partial copy was deleted and the copy " +
                         (policy.salvage ? "goes on with the next file.\n" : "stopped there.\n"));
            return file_copy::unreadable;
        }
        if (dos_write(destination.file.get(), chunk) != static_cast<long>(n)) {
            discard_destination(destination);
            show_message(scratch_text("Write to destination file %s failed.\n", destination.path.c_str()));
            return file_copy::failed;
        }
        offset += static_cast<std::uint32_t>(sectors);
        remaining -= n;
    }

    kov_stage_name(dir, destination.record);
    finish_destination(destination);
    return file_copy::copied;
}

// The eight entries of one directory sector of the disc.
step_end copy_yuf_sector(yuf_copy_state& state, std::span<std::uint8_t, 256> sector) {
    place_cursor(0, 2, 0);
    if (!state.policy.quiet) { console_printf("%79s\n", ""); }

    for (int k = 0; k < entries_per_sector; ++k) {
        const yuf_dir_entry entry = entry_at(sector, k);
        const std::uint16_t type = entry.type();
        if (type == type_end) {
            return flush_copied_entries(state.dir) ? step_end::done : step_end::fail;
        }
        ++state.processed;
        if (type == type_purged) { continue; }

        if (state.dir.remaining_sectors == 0) {
            show_message("The destination KOV directory file is full!\n");
            return step_end::fail;
        }
        if (!state.policy.batch) { clear_work_area(display.main_attribute); }
        place_cursor(0, 2, 0);
        if (!state.policy.quiet) {
            const std::string name(entry.name());
            console_printf("File count = %d \n", state.file_count + 1);
            console_write("Copying file: \"" + name + "\"\n");  // all ten bytes, a NUL too
        }
        const file_copy copied = copy_yuf_file(state.drive, state.dir, entry, state.policy);
        if (copied == file_copy::unreadable && state.policy.salvage) {
            // Salvage: the file is passed over, with the sectors that keep it out.
            const std::uint32_t failed = yuf_last_failure().sector;
            left_out_file file{quoted_kov_name(entry.name()), unreadable_file_sectors(state.drive, entry)};
            if (file.unreadable.empty()) { add_sector(file.unreadable, failed); }  // it read when tried again
            state.left_out.push_back(std::move(file));
            continue;
        }
        if (copied != file_copy::copied) { return step_end::fail; }
        kov_append_entry(state.dir, entry.bytes);
        ++state.file_count;
        if (!commit_copied_entry(state.dir, entry.length())) { return step_end::fail; }
    }
    return step_end::next;
}

// The live files of the disc's directory, read again after a run that
// stopped; nothing when a sector of it cannot be read.
std::optional<int> count_disc_files(int drive) {
    return count_live_files([drive](std::uint32_t sector, std::span<std::uint8_t, 256> buffer) {
        return yuf_rsector(drive, buffer, sector, 1).ok();
    });
}

step_end read_error(const yuf_copy_state& state) {
    return source_read_failed("An error has occurred while reading the YUF disc.\n", state.processed != 0);
}

// Walks the disc's directory from the label on and copies every live entry.
step_end copy_yuf_directory(yuf_copy_state& state) {
    if (kov_find_append_slot(state.dir) != 0) { return step_end::fail_at_start; }

    std::array<std::uint8_t, 256> sector{};
    if (!yuf_rsector(state.drive, sector, 0, 1).ok()) { return read_error(state); }
    const yuf_label_view label{sector};
    const std::uint16_t dir_start = label.directory_start();
    const std::uint16_t dir_length = label.directory_length();

    for (std::uint32_t n = 0; n < dir_length; ++n) {
        if (!yuf_rsector(state.drive, sector, dir_start + n, 1).ok()) { return read_error(state); }
        const step_end run = copy_yuf_sector(state, sector);
        if (run != step_end::next) { return run; }
    }
    // No end marker: the directory was full to its last slot.
    return flush_copied_entries(state.dir) ? step_end::done : step_end::fail;
}

}  // namespace

operation_end copy_yuf_to_kov(const yuf_to_kov_request& request) {
    const yuf_probe probe = yuf_probe_drive(request.drive_index);
    if (probe.failed()) {
        show_message(scratch_text("A read error has occurred in drive %c.\n", request.drive_letter));
        return operation_end::failed;
    }
    if (!probe.is_yuf()) {
        show_message(scratch_text("The disc in drive %c is not an XR yuf disc.\n", request.drive_letter));
        return operation_end::failed;
    }

    std::string dest_dir = request.dest_dir;
    if (request.destination) {
        const copy_answer answer = request.destination(dest_dir);
        if (answer != copy_answer::given) { return answer_end(answer); }
    }
    if (!request.policy.quiet) { console_printf("Opening/creating file %s \n", kov_directory_name); }

    yuf_copy_state state;
    state.drive = request.drive_index;
    state.policy = request.policy;
    if (kov_open_directory(state.dir, dest_dir) != 0) { return operation_end::failed; }
    const step_end run = copy_yuf_directory(state);
    // Whatever ended the run, the entries of every file copied are written
    // before the file is closed. A directory file made now stays, even empty,
    // when the run completed; after an error it goes if nothing is in it.
    if (run == step_end::done) { state.dir.created_now = false; }
    const int closed = close_copied_directory(state.dir, run == step_end::done);
    if (run == step_end::fail_at_start) { return operation_end::failed; }

    place_cursor(0, 5, 0);
    if (!request.policy.quiet) {
        console_write("YUF volume to DOS KOV directory copy is complete.\n");
        console_printf("Number of files copied is %d.\n", state.file_count);
    }
    // A run that stopped, or salvaged, says so after its count, so that the
    // last word is not that the copy is complete.
    if (!state.left_out.empty()) {
        std::string lines = "Files left out, with the sectors that could not be read:\n";
        for (const left_out_file& file : state.left_out) {
            lines += file.name + ": " + sector_list(file.unreadable) + "\n";
        }
        show_message(lines);
    }
    const bool complete = run == step_end::done && state.left_out.empty();
    if (!complete) { show_files_left_out(state.file_count, count_disc_files(state.drive), request.policy); }
    return complete && closed == 0 ? operation_end::done : operation_end::failed;
}

}  // namespace kov
