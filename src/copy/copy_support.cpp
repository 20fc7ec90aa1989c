// Routines the three whole-volume copies share.
#include "copy/copy_support.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "disc/drive_services.h"
#include "platform/screen/console.h"
#include "ui/process_state.h"
#include "subsystem/directory_file.h"
#include "ui/screen.h"
#include "volume/yuf_volume.h"

namespace kov {

dos_name_record plain_name_record(std::string_view name) {
    dos_name_record record{};
    const std::size_t n = std::min<std::size_t>(name.size(), 14);
    std::copy_n(name.begin(), n, record.begin());
    return record;
}

std::size_t copy_chunk_bytes() {
    const std::size_t size = std::min<std::size_t>(copy_area.copy_buffer_size, copy_area.copy_buffer.size());
    return size / 256 * 256;
}

bool data_file_too_short(std::uint64_t bytes, std::uint32_t length) {
    const std::uint64_t claimed = std::uint64_t{length} * 256;
    return bytes + 256 < claimed;
}

source_look look_for_kov_source(const kov_source_place& place, std::uint32_t slot, std::string_view kov_name,
                                std::uint32_t length, kov_source_file& source) {
    std::string name = dos_base_name(kov_name);
    if (dos_name_lookup(name, place.directory, slot, place.table_sector, place.names) != 0) {
        return source_look::lookup_failed;
    }
    source.path = place.source_dir + name;
    bool is_link = false;
    source.file.reset(dos_open_unlinked(source.path, is_link));
    if (!source.file) {
        if (is_link) { return source_look::link; }
        return dos_last_error() == dos_error::file_not_found ? source_look::missing : source_look::open_failed;
    }
    const long size = dos_seek(source.file.get(), 0, 2);
    if (size < 0 || dos_seek(source.file.get(), 0, 0) != 0) {
        source.file.reset();
        return source_look::size_failed;
    }
    source.bytes = static_cast<std::uint64_t>(size);
    if (data_file_too_short(source.bytes, length)) {
        source.file.reset();
        return source_look::too_short;
    }
    return source_look::opened;
}

void show_source_look(source_look look, const kov_source_file& source, std::uint32_t length,
                      std::string_view lookup_failed) {
    const char* path = source.path.c_str();
    switch (look) {
    case source_look::opened: return;
    case source_look::missing:
        show_message(scratch_text("File %s does not exist, copying the next file.\n", path));
        return;
    case source_look::link:
        show_message(
            scratch_text("File %s is a symbolic link, not a file of the subsystem, copying the next file.\n", path));
        return;
    case source_look::too_short:
        show_message(scratch_text("File %s holds only %llu bytes of the %llu its entry claims, copying the next file.\n",
                                  path, static_cast<unsigned long long>(source.bytes),
                                  static_cast<unsigned long long>(std::uint64_t{length} * 256)));
        return;
    case source_look::lookup_failed: show_message(lookup_failed); return;
    case source_look::open_failed: show_message(scratch_text("Cannot open file: %s.\n", path)); return;
    case source_look::size_failed:
        show_message(scratch_text("Read from source file %s failed.\n", path));
        return;
    }
}

int source_look_result(source_look look) {
    switch (look) {
    case source_look::opened: return 0;
    case source_look::missing:
    case source_look::link:
    case source_look::too_short: return 1;
    case source_look::lookup_failed:
    case source_look::open_failed:
    case source_look::size_failed: break;
    }
    return -1;
}

int open_kov_source(const kov_source_place& place, std::uint32_t slot, std::string_view kov_name,
                    std::uint32_t length, std::string_view lookup_failed, kov_source_file& source) {
    const source_look look = look_for_kov_source(place, slot, kov_name, length, source);
    show_source_look(look, source, length, lookup_failed);
    return source_look_result(look);
}

long read_padded(dos_handle source, bool& exhausted, std::span<std::uint8_t> buffer) {
    std::size_t got = 0;
    if (!exhausted) {
        const long n = dos_read(source, buffer);
        if (n < 0) { return -1; }
        got = static_cast<std::size_t>(n);
        if (got < buffer.size()) { exhausted = true; }
    }
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.end(), std::uint8_t{0xFF});
    return static_cast<long>(got);
}

namespace {

// While the drive had room to spare at the last look, a file of the run
// takes its bytes off the figure instead of asking the drive again; once the
// room left comes near the file sizes (or under a --free figure, which is
// small), every file asks, so that a drive that fills is found as before.
constexpr std::int64_t free_space_margin = std::int64_t{16} << 20;
// A file takes whole blocks: what one may take beyond its bytes.
constexpr std::int64_t block_slack = 65536;

// 1 room, 0 too little (`refusal` says so), -1 not known.
int free_space_for(const kov_directory& dir, std::uint64_t asked, std::string& refusal) {
    const std::int64_t needs = static_cast<std::int64_t>(asked) + block_slack;
    if (dir.free_estimate >= needs + free_space_margin) {
        dir.free_estimate -= needs;
        select_disk(start_place.start_drive);
        return 1;
    }
    // The host's figure: the DOS figure stops below 2 GiB.
    const std::int64_t free = host_free_bytes(dir.destination_drive);
    select_disk(start_place.start_drive);
    dir.free_estimate = -1;
    if (free < 0) { return -1; }
    if (static_cast<std::uint64_t>(free) < asked) {
        refusal = too_little_space_text(dir.destination_drive, asked, static_cast<std::uint64_t>(free));
        return 0;
    }
    dir.free_estimate = free - needs;
    return 1;
}

}  // namespace

int create_kov_destination(const kov_directory& dir, const std::string& base, std::uint32_t length,
                           bool denied_is_taken, kov_destination& destination, const output_policy& policy) {
    destination.path = dir.directory + base;
    destination.record = plain_name_record(base);

    // A 32-bit length of sectors is at most 1 TiB: the sum cannot overflow.
    const std::uint64_t asked = std::uint64_t{length} * 256;
    // A directory lost after the first file shows as a failed create below,
    // with the same message.
    if (dir.destination_drive < 0) { dir.destination_drive = drive_of_path(dir.directory); }
    std::string refusal;
    const int space = dir.destination_drive < 0 ? -1 : free_space_for(dir, asked, refusal);
    if (space == 1) {
        // Read-only from the start: the finished file needs no second call.
        destination.file.reset(dos_create_new(destination.path, true));
        if (destination.file) {
            destination.made_read_only = true;
            return 0;
        }
        const dos_error why = dos_last_error();
        const bool taken = why == dos_error::file_exists || (denied_is_taken && why == dos_error::access_denied);
        if (taken) {
            const generated_dos_name unique = dos_generate_name(base, dir.append_slot);
            if (!unique.name.empty()) {
                destination.path = dir.directory + unique.name;
                destination.record = unique.record;
                dos_set_readonly(destination.path, false);
                dos_delete(destination.path);
                destination.file.reset(dos_create(destination.path));
            }
            if (!destination.file) {
                show_message(scratch_text("Cannot create file: %s.\n", destination.path.c_str()));
                return -1;
            }
            place_cursor(0, 4, 0);
            if (policy.shows_progress()) {
                console_printf("File %s already exists. Name changed to %s.\n", base.c_str(), unique.name.c_str());
            }
            return 0;
        }
    }
    // The space message and this one as one: in the menu a second message
    // would take the first one's place.
    show_message(refusal + scratch_text("Cannot create file: %s.\n", destination.path.c_str()));
    return -1;
}

void discard_destination(kov_destination& destination) {
    // A read-only file is refused deletion, as in DOS.
    if (destination.made_read_only) { dos_set_handle_readonly(destination.file.get(), false); }
    destination.file.close();
    dos_delete(destination.path);
}

void finish_destination(kov_destination& destination) {
    // Through the open handle: the path needs no second lookup.
    if (!destination.made_read_only) { dos_set_handle_readonly(destination.file.get(), true); }
    destination.file.close();
}

std::string quoted_kov_name(std::string_view name) {
    const std::size_t end = name.find_last_not_of(' ');
    const std::string_view kept = name.substr(0, end == std::string_view::npos ? 0 : end + 1);
    // Built front to back: nothing is inserted before text already there.
    std::string quoted;
    quoted.reserve(kept.size() + 2);
    quoted += '"';
    quoted += kept;
    quoted += '"';
    return quoted;
}

std::optional<int> count_live_files(const volume_sector_reader& read) {
    std::array<std::uint8_t, 256> sector{};
    if (!read(0, sector)) { return std::nullopt; }
    const yuf_label_view label{sector};
    const std::uint32_t start = label.directory_start();
    const std::uint32_t length = label.directory_length();
    int files = 0;
    for (std::uint32_t n = 0; n < length; ++n) {
        if (!read(start + n, sector)) { return std::nullopt; }
        for (int k = 0; k < entries_per_sector; ++k) {
            const std::uint16_t type = entry_at(sector, k).type();
            if (type == type_end) { return files; }
            if (type != type_purged) { ++files; }
        }
    }
    return files;
}

std::optional<int> count_directory_files(dos_handle file) {
    return count_live_files([file](std::uint32_t sector, std::span<std::uint8_t, 256> buffer) {
        return read_directory_sector(file, sector, buffer);
    });
}

step_end source_read_failed(std::string_view message, bool entries_handled) {
    show_message(message);
    return entries_handled ? step_end::fail : step_end::fail_at_start;
}

void show_files_left_out(int copied, std::optional<int> total, const output_policy& policy) {
    if (!total || *total <= copied) { return; }
    const std::string line = scratch_text("Files not copied: %d of %d.\n", *total - copied, *total);
    // On the command line a message, for a script's log; in the menu a line
    // under the completion lines, so that the message area keeps the
    // message that said why.
    if (policy.batch) {
        show_message(line);
    } else {
        console_write(line);
    }
}

namespace {

void show_update_failed(const kov_directory& dir) { show_message(scratch_text("Cannot update %s.\n", dir.path.c_str())); }

}  // namespace

bool commit_copied_entry(kov_directory& dir, std::uint32_t length) {
    if (kov_commit_slot(dir, length) == 0) { return true; }
    show_update_failed(dir);
    return false;
}

bool flush_copied_entries(kov_directory& dir) {
    if (kov_flush_sector(dir) == 0) { return true; }
    show_update_failed(dir);
    return false;
}

int close_copied_directory(kov_directory& dir, bool run_completed) {
    const int closed = kov_close_directory(dir);
    if (closed != 0 && run_completed) { show_update_failed(dir); }
    return closed;
}

}  // namespace kov
