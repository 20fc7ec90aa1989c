// Writes a whole KOV subsystem onto a YUF disc. The disc gets a new empty
// volume whose label then takes over the identifier, volume name and
// directory of the source KOVYUF.DIR; the files follow one after another in
// the order of the source directory, purged entries skipped.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "copy/copies.h"
#include "copy/copy_support.h"
#include "disc/drive_services.h"
#include "disc/transfer_failure.h"
#include "disc/yuf_sectors.h"
#include "platform/media/floppy_images.h"
#include "platform/screen/console.h"
#include "ui/process_state.h"
#include "subsystem/directory_file.h"
#include "subsystem/directory_hold.h"
#include "subsystem/dos_names.h"
#include "subsystem/kov_directory.h"
#include "ui/screen.h"
#include "volume/yuf_volume.h"
#include "ui/long_step.h"

namespace kov {
namespace {

struct disc_copy_state {
    std::string source_dir;            // ends with "\\" or ":"
    int drive = 0;                     // the destination disc's drive
    char drive_letter = 'A';
    dos_file source;                   // the source KOVYUF.DIR, read-only
    std::string source_path;
    std::uint16_t source_start = 0;
    std::uint16_t source_length = 0;
    std::uint16_t source_table = 0;    // first sector of its DOS-name table
    std::uint32_t source_slot = 0;     // source entries handled, purged ones included
    dos_name_table_view source_names;  // the sector of the table read last

    std::uint32_t dest_sector = 0;       // disc directory sector in dest_buffer
    std::uint32_t dest_sectors_left = 0; // from dest_sector to the directory's end
    std::uint32_t dest_count = 0;        // entries in the disc's directory
    bool dest_clean = true;              // dest_buffer is what the disc holds
    std::uint32_t next_free = 0;         // first sector after the last file
    std::int64_t free_sectors = 0;
    int files_copied = 0;
    bool incomplete = false;             // a file was left out or the walk stopped early
    // The first file to copy, opened before anything was written (slot
    // `first_slot`); not open when it will be skipped.
    kov_source_file first_source;
    std::uint32_t first_slot = 0;
    std::array<std::uint8_t, 256> dest_buffer{};
    std::array<std::uint8_t, 256> source_buffer{};
    output_policy policy;
};

std::uint32_t volume_size(int drive_type) { return drive_type == 3 ? 2464 : 1056; }

bool read_disc_sector(int drive, std::span<std::uint8_t, 256> buffer, std::uint32_t sector) {
    return yuf_rsector(drive, buffer, sector, 1).ok();
}
bool write_disc_sector(int drive, std::span<const std::uint8_t, 256> buffer, std::uint32_t sector) {
    return yuf_wsector(drive, buffer, sector, 1).ok();
}

// Writes the disc directory sector when it holds entries the disc has not.
int flush_disc_sector(disc_copy_state& state) {
    if (state.dest_clean) { return 0; }
    if (!write_disc_sector(state.drive, state.dest_buffer, state.dest_sector)) { return -1; }
    state.dest_clean = true;
    return 0;
}

// Puts the source entry, unchanged but for its start, into the next slot of
// the disc directory sector.
void add_disc_entry(disc_copy_state& state, std::span<const std::uint8_t, 32> source) {
    const auto slot = static_cast<int>(state.dest_count % entries_per_sector);
    yuf_dir_entry entry = entry_at(state.dest_buffer, slot);
    std::copy(source.begin(), source.end(), entry.bytes.begin());
    entry.set_start(state.next_free);
}

std::string source_read_error(const disc_copy_state& state) {
    return scratch_text("An error has occurred while reading the file %s.\n", state.source_path.c_str());
}

kov_source_place source_place(disc_copy_state& state) {
    return {state.source_dir, state.source.get(), state.source_table, state.source_names};
}

// Copies one DOS file into its run of sectors from next_free, cut or padded
// with 0xFF to the entry's length. 0 copied, 1 skip it (missing, a link, too
// short for its entry), -1 error (message shown).
int copy_file_to_disc(disc_copy_state& state, const yuf_dir_entry& entry) {
    const std::uint32_t length = entry.length();
    kov_source_file source;
    if (state.first_source.file && state.source_slot == state.first_slot) {
        source = std::move(state.first_source);
    } else {
        const int opened =
            open_kov_source(source_place(state), state.source_slot, entry.name(), length, source_read_error(state), source);
        if (opened != 0) { return opened; }
    }

    place_cursor(0, 4, 0);
    if (!state.policy.quiet) {
        std::string kov_name_text(entry.name());  // all ten bytes, a NUL too
        kov_name_text.resize(std::max<std::size_t>(kov_name_text.size(), 50), ' ');
        console_printf("File count = %-50d\n", state.files_copied + 1);
        console_write("Copying file: " + kov_name_text + "\n");
    }

    const std::size_t unit = copy_chunk_bytes();
    std::uint64_t bytes_left = std::uint64_t{length} * 256;
    std::uint32_t written = 0;
    bool run_out = false;
    while (bytes_left > 0) {
        if (long_step_stopping()) { return -1; }  // the run is stopping: the disc is not saved
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(bytes_left, unit));
        const std::span<std::uint8_t> buffer = copy_area.copy_buffer.first(chunk);
        if (read_padded(source.file.get(), run_out, buffer) < 0) {
            show_message(scratch_text("Read from source file %s failed.\n", source.path.c_str()));
            return -1;
        }
        const int sectors = static_cast<int>(chunk / 256);
        // A short count means a track run failed: the file is not on the disc.
        if (!yuf_wsector(state.drive, buffer, state.next_free + written, sectors).ok()) {
            show_message("Write to the destination YUF disc failed.\n" + quoted_kov_name(entry.name()) +
                         " was not copied: " + failed_sector_text(yuf_last_failure(), true) + ".\n");
            return -1;
        }
        written += static_cast<std::uint32_t>(sectors);
        bytes_left -= chunk;
    }
    return 0;
}

// The eight entries of one source directory sector: 1 stop the walk (end of
// the source, or a file that does not fit), 0 go on, -1 error (shown).
int copy_directory_sector(disc_copy_state& state) {
    for (int k = 0; k < entries_per_sector; ++k) {
        const yuf_dir_entry entry = entry_at(state.source_buffer, k);
        const std::uint16_t type = entry.type();
        if (type == type_end) {
            return flush_disc_sector(state) == 0 ? 1 : -1;
        }
        if (type != type_purged) {
            const std::uint32_t length = entry.length();
            if (length > state.free_sectors) {
                show_message("There is not enough space on the YUF disc for this file.\n" +
                             scratch_text("%s needs %u sector%s; the disc in drive %c has %lld left.\n",
                                          quoted_kov_name(entry.name()).c_str(), static_cast<unsigned>(length),
                                          length == 1 ? "" : "s", state.drive_letter,
                                          static_cast<long long>(state.free_sectors)));
                state.incomplete = true;
                return flush_disc_sector(state) == 0 ? 1 : -1;
            }
            if (state.dest_sectors_left == 0) {
                show_message("The destination YUF directory is full!\n");
                return -1;
            }
            const int copied = copy_file_to_disc(state, entry);
            if (copied < 0) { return -1; }
            if (copied == 1) {
                state.incomplete = true;
            } else {
                ++state.files_copied;
                add_disc_entry(state, entry.bytes);
                state.next_free += length;
                state.free_sectors -= length;
                ++state.dest_count;
                if (state.dest_count % entries_per_sector != 0) {
                    state.dest_clean = false;
                } else {
                    // The sector is full: on the disc at once, then the next one.
                    state.dest_clean = false;
                    if (flush_disc_sector(state) != 0) { return -1; }
                    --state.dest_sectors_left;
                    if (state.dest_sectors_left > 0 && !read_disc_sector(state.drive, state.dest_buffer, state.dest_sector + 1)) {
                        return -1;
                    }
                    ++state.dest_sector;
                }
            }
        }
        ++state.source_slot;
    }
    return 0;
}

// Finds the end of the disc's directory, then walks the source directory.
// 0 when the walk ended (whatever ended it); -1 when it could not begin.
int copy_directory_to_disc(disc_copy_state& state, int drive_type) {
    std::array<std::uint8_t, 256> label{};
    if (!read_disc_sector(state.drive, label, 0)) {
        show_message(scratch_text("An error has occurred while reading the disc in drive %c.\n", state.drive_letter));
        return -1;
    }
    const yuf_label_view label_view{label};
    state.dest_sector = label_view.directory_start();
    state.dest_sectors_left = label_view.directory_length();
    state.next_free = state.dest_sector + state.dest_sectors_left;

    for (bool found = false; !found;) {
        if (state.dest_sectors_left == 0) {
            show_message("The destination YUF directory is full!\n");
            return -1;
        }
        if (!read_disc_sector(state.drive, state.dest_buffer, state.dest_sector)) {
            show_message(scratch_text("An error has occurred while reading the disc in drive %c.\n", state.drive_letter));
            return -1;
        }
        for (int k = 0; k < entries_per_sector && !found; ++k) {
            const yuf_dir_entry entry = entry_at(state.dest_buffer, k);
            if (entry.type() == type_end) {
                found = true;
            } else {
                state.next_free = entry.start() + entry.length();
                ++state.dest_count;
            }
        }
        if (!found) {
            ++state.dest_sector;
            --state.dest_sectors_left;
        }
    }

    place_cursor(0, 2, 0);
    std::string shown = state.source_dir;
    if (shown.size() > 1 && shown.back() == '\\' && shown[shown.size() - 2] != ':') { shown.pop_back(); }
    if (!state.policy.quiet) {
        console_printf("Source: DOS KOV subsystem in directory: %s\nDestination: YUF disc in drive %c:\n",
                       shown.c_str(), static_cast<char>('A' + state.drive));
    }
    state.free_sectors = std::int64_t{volume_size(drive_type)} - state.next_free;

    for (std::uint32_t n = 0; n < state.source_length; ++n) {
        if (!read_directory_sector(state.source.get(), state.source_start + n, state.source_buffer)) {
            show_message(source_read_error(state));
            state.incomplete = true;
            flush_disc_sector(state);
            return state.source_slot == 0 ? -1 : 0;
        }
        const int result = copy_directory_sector(state);
        if (result != 0) {
            if (result < 0) { state.incomplete = true; }
            if (flush_disc_sector(state) != 0) { state.incomplete = true; }
            return 0;
        }
    }
    if (!state.policy.quiet) { console_write("Copying succeeded.\n"); }
    return 0;
}

// Blanks the directory sectors that the label takes over beyond the directory
// of the new volume, so that readers find end markers there and not whatever
// the disc held before.
int clear_taken_over_directory(const disc_copy_state& state, std::uint32_t written_end) {
    std::array<std::uint8_t, 256> empty{};
    for (int k = 0; k < entries_per_sector; ++k) {
        make_empty_entry(entry_at(empty, k).bytes);
    }
    const std::uint32_t end = std::uint32_t{state.source_start} + state.source_length;
    for (std::uint32_t s = std::max<std::uint32_t>(state.source_start, written_end); s < end; ++s) {
        if (!write_disc_sector(state.drive, empty, s)) { return -1; }
    }
    return 0;
}

// What the copy needs from its source before the disc is written: the
// label of its KOVYUF.DIR, its directory read to the end, and the DOS file
// of the first live entry opened (kept for the walk). A source that cannot
// give these leaves the disc as it was. 0, or -1 after the message.
int read_source_ahead(disc_copy_state& state, std::array<std::uint8_t, 32>& source_label) {
    if (!yuf_read_label(state.source.get(), source_label)) {
        show_message(scratch_text("Cannot access %s.\n", state.source_path.c_str()));
        return -1;
    }
    const directory_place place = directory_place::of(yuf_label_view{source_label});
    state.source_start = place.start;
    state.source_length = place.length;
    state.source_table = static_cast<std::uint16_t>(place.name_table_sector());

    std::array<std::uint8_t, directory_sector_size> sector{};
    bool first_found = false;
    bool refused = false;
    // The first live entry's file is opened; the walk goes on to the end of
    // the directory, so that a sector that does not read is found now.
    const auto open_first = [&](const yuf_dir_entry& entry, std::uint32_t slot) {
        if (entry.type() == type_purged || first_found) { return true; }
        // A file to be skipped says so when the walk comes to it.
        first_found = true;
        state.first_slot = slot;
        const source_look look =
            look_for_kov_source(source_place(state), slot, entry.name(), entry.length(), state.first_source);
        if (source_look_result(look) < 0) {
            show_source_look(look, state.first_source, entry.length(), source_read_error(state));
            refused = true;
        }
        return !refused;
    };
    const walk_end end = directory_walk(state.source.get(), place, sector).each_entry(open_first);
    if (end == walk_end::read_failed) {
        show_message(source_read_error(state));
        return -1;
    }
    return refused ? -1 : 0;
}

// Opens the source KOVYUF.DIR read-only; false after the message.
bool open_source_file(disc_copy_state& state) {
    state.source.reset(dos_open(state.source_path, open_mode::read));
    if (state.source) { return true; }
    show_message(
        scratch_text("Cannot access %s. The source directory must have this file.\n", state.source_path.c_str()));
    return false;
}

// Writes a new empty volume on the disc whose label then takes over the
// identifier, volume name, directory start and length of the source's;
// tracks, surfaces, size and date stay those of the new volume. false when
// a write (or the read of the new label) fails.
bool lay_new_volume(const disc_copy_state& state, int drive_type, std::span<const std::uint8_t> source_label) {
    if (!yuf_write_empty_disc(state.drive, drive_type).ok()) { return false; }
    std::array<std::uint8_t, 256> label{};
    if (!read_disc_sector(state.drive, label, 0)) { return false; }
    const yuf_label_view source_view{source_label};
    const std::span<std::uint8_t, 24> head = yuf_volume_label{label}.head();
    std::copy(source_view.head().begin(), source_view.head().end(), head.begin());
    if (!write_disc_sector(state.drive, label, 0)) { return false; }
    const std::uint32_t written_end = 2u + new_directory_length(volume_size(drive_type));
    return clear_taken_over_directory(state, written_end) == 0;
}

}  // namespace

operation_end copy_kov_to_yuf(const kov_to_yuf_request& request) {
    disc_copy_state state;
    state.source_dir = request.source_dir;
    state.drive = request.drive_index;
    state.drive_letter = request.drive_letter;
    state.policy = request.policy;
    state.source_path = state.source_dir + kov_directory_name;
    if (!open_source_file(state)) { return operation_end::failed; }

    if (request.destination_disc) {
        const copy_answer answer = request.destination_disc(state.drive, state.drive_letter);
        if (answer != copy_answer::given) { return answer_end(answer); }
    }

    // Only a disc that already carries a YUF format can be the destination.
    const yuf_probe probe = yuf_probe_drive(state.drive);
    if (probe.failed()) {
        show_message(scratch_text("A read error has occurred while reading drive %c.\n", state.drive_letter));
        return operation_end::failed;
    }
    if (!probe.is_yuf()) {
        show_message(scratch_text("The disc in drive %c is not an XR YUF disc.\n", state.drive_letter));
        return operation_end::failed;
    }
    const int drive_type = probe.type;
    // The disc is held now; the source directory joins it, and its file is
    // read as it is under the lock (it may have been replaced since the check).
    if (kov_hold_directory(state.source_dir, lock_mode::shared) != 0) { return operation_end::failed; }
    if (!open_source_file(state)) { return operation_end::failed; }

    std::array<std::uint8_t, 32> source_label{};
    if (read_source_ahead(state, source_label) != 0) { return operation_end::failed; }

    // From here on the disc is written. A run that ends before its first
    // file is on the disc leaves an image as it was: it is not saved.
    const auto failed = [&state] {
        if (state.files_copied == 0) { drop_floppy_changes(state.drive); }
        return operation_end::failed;
    };
    if (!lay_new_volume(state, drive_type, source_label)) {
        show_message(
            scratch_text("An error has occurred while writing to the YUF disc in drive %c.\n", state.drive_letter));
        return failed();
    }

    screen(0, display.main_attribute, 1, 24);
    if (copy_directory_to_disc(state, drive_type) != 0) { return failed(); }

    if (!state.policy.batch) { clear_work_area(display.main_attribute); }
    place_cursor(0, 4, 0);
    if (!state.policy.quiet) {
        console_write("DOS KOV directory to XR-YUF volume copy is complete.\n");
        console_printf("Number of files copied is %d.\n", state.files_copied);
    }
    // The completion lines are those of a whole copy: a walk that left files
    // out says how many after them, and ends as a failure.
    if (state.incomplete) {
        show_files_left_out(state.files_copied, count_directory_files(state.source.get()), state.policy);
    }
    return state.incomplete ? failed() : operation_end::done;
}

}  // namespace kov
