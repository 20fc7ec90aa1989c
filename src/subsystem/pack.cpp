// Pack: KOVYUF.NEW is built beside KOVYUF.DIR with the live entries moved up
// to the first slots, start addresses renumbered and the DOS-name table
// rebuilt; then it takes the place of KOVYUF.DIR, whose old contents stay
// as KOVYUF.OLD.
#include "subsystem/pack.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "disc/directory_locks.h"
#include "frame/state.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "subsystem/dos_names.h"
#include "subsystem/kov_directory.h"
#include "subsystem/scratch_text.h"
#include "ui/prompts.h"
#include "ui/screen.h"
#include "volume/yuf_volume.h"

namespace kov {

namespace {

constexpr const char* packed_name = "KOVYUF.NEW";
constexpr const char* backup_name = "KOVYUF.OLD";
constexpr std::uint32_t pack_space_needed = 4992;

using sector_bytes = std::array<std::uint8_t, 256>;

struct pack_run {
    std::string directory_path;  // KOVYUF.DIR
    std::string packed_path;     // KOVYUF.NEW
    std::string backup_path;     // KOVYUF.OLD
    dos_file old_file;
    dos_file new_file;
    std::uint16_t dir_start = 0;
    std::uint16_t dir_length = 0;
    std::uint32_t name_table = 0;
    std::uint32_t next_address = 0;
    std::uint32_t old_slot = 0;
    std::uint32_t new_slot = 0;
    sector_bytes output{};
    bool output_dirty = false;
    // DOS files renamed by the walk (from, to): put back when the packed
    // directory does not take the place of the old one, which names them
    // under their old names.
    std::vector<std::pair<std::string, std::string>> renamed;
};

bool interactive() { return batch_mode == 0; }

void fill_with_templates(sector_bytes& sector) {
    for (int k = 0; k < entries_per_sector; ++k) {
        make_empty_entry(std::span<std::uint8_t, dir_entry_size>(sector.data() + k * dir_entry_size,
                                                                 dir_entry_size));
    }
}

bool seek_sector(dos_handle file, std::uint32_t sector) {
    const long offset = static_cast<long>(sector) * 256;
    return dos_seek(file, offset, 0) == offset;
}

bool read_whole(dos_handle file, sector_bytes& sector) { return dos_read(file, sector) == 256; }
bool write_whole(dos_handle file, const sector_bytes& sector) { return dos_write(file, sector) == 256; }

bool step_allowed(pack_step step) { return !pack_step_hook || pack_step_hook(step); }

// Any key; an extended key is taken whole.
void wait_any_key() {
    if (dos_read_key() == 0) { dos_read_key(); }
}

// The directory file must be there; interactive use gets one more chance
// after the user has seen to the disc.
bool directory_file_present(const std::string& path) {
    if (dos_exists(path)) { return true; }
    show_message(scratch_text("Cannot access %s.\n", path.c_str()));
    if (!interactive()) { return false; }
    console_write("Please make sure the disc is accessible. Hit any key to continue.\n");
    wait_any_key();
    if (dos_exists(path)) { return true; }
    show_message(scratch_text("Cannot access %s.\n", path.c_str()));
    return false;
}

// Renames a KOV data file in the directory, keeping it read-only at rest.
dos_error rename_data_file(const std::string& from, const std::string& to) {
    const std::string from_path = source_dir + from;
    const std::string to_path = source_dir + to;
    dos_set_readonly(from_path, false);
    if (dos_rename(from_path, to_path) == 0) {
        dos_set_readonly(to_path, true);
        return dos_error::none;
    }
    const dos_error error = dos_last_error();
    dos_set_readonly(from_path, true);
    return error;
}

void undo_renames(pack_run& run) {
    for (auto it = run.renamed.rbegin(); it != run.renamed.rend(); ++it) { rename_data_file(it->second, it->first); }
    run.renamed.clear();
}

// A failure while building KOVYUF.NEW: the old directory is untouched and
// the unfinished new file goes.
int abandon(pack_run& run) {
    show_message("Read/Write error: no new file is created.\n");
    run.old_file.close();
    run.new_file.close();
    dos_delete(run.packed_path);
    undo_renames(run);
    return -1;
}

// Label and spare sectors copied, then an empty directory and a zeroed
// DOS-name table of ceil(L / 2) sectors.
bool build_empty_copy(pack_run& run) {
    sector_bytes label{};
    if (!read_whole(run.old_file.get(), label) || !write_whole(run.new_file.get(), label)) { return false; }
    yuf_parse_label(0, label);  // the geometry dos_name_write works with
    run.dir_start = current_geometry.start;
    run.dir_length = current_geometry.length;
    run.name_table = static_cast<std::uint32_t>(run.dir_start) + run.dir_length;
    // A directory starting at the label cannot be rewritten behind it.
    if (run.dir_start == 0) { return false; }

    if (interactive()) {
        screen(0, main_attribute, 2, 23);
        set_cursor(0, 2, 0);
    }
    if (quiet_mode == 0) { console_write("-- Packing KOV directory -- \n"); }
    hide_cursor(0);

    sector_bytes sector{};
    for (std::uint32_t n = 1; n < run.dir_start; ++n) {
        if (!read_whole(run.old_file.get(), sector) || !write_whole(run.new_file.get(), sector)) { return false; }
    }
    fill_with_templates(sector);
    for (std::uint32_t n = 0; n < run.dir_length; ++n) {
        if (!write_whole(run.new_file.get(), sector)) { return false; }
    }
    sector.fill(0);
    for (std::uint32_t n = 0; n < (run.dir_length + 1u) / 2u; ++n) {
        if (!write_whole(run.new_file.get(), sector)) { return false; }
    }

    run.next_address = run.name_table;
    run.old_slot = 0;
    run.new_slot = 0;
    fill_with_templates(run.output);
    run.output_dirty = false;
    return true;
}

// A file with a stored name gets its derived name back, or, when another file
// holds that name, the name generated for its new slot. false: the file can
// be reached under neither.
bool rename_back(pack_run& run, const std::string& actual, const std::string& derived, std::string& keep,
                 bool& generated) {
    const dos_error error = rename_data_file(actual, derived);
    if (error == dos_error::none) {
        run.renamed.emplace_back(actual, derived);
        return true;
    }
    if (error != dos_error::access_denied) { return false; }
    keep = dos_unique_name(derived, run.new_slot);
    generated = true;
    if (keep.empty()) { return false; }
    if (keep == actual) { return true; }
    if (rename_data_file(actual, keep) != dos_error::none) { return false; }
    run.renamed.emplace_back(actual, keep);
    return true;
}

// One live entry into the next slot of the new directory. false: an I/O
// failure on the new file.
bool move_entry(pack_run& run, const yuf_dir_entry& entry) {
    const std::string derived = dos_base_name(entry.name());
    std::string actual = derived;
    dos_name_lookup(actual, run.old_file.get(), run.old_slot, run.name_table);
    std::string keep = derived;
    bool generated = false;
    if (actual != derived && !rename_back(run, actual, derived, keep, generated)) {
        if (interactive()) { clear_message_area(main_attribute); }
        show_message(scratch_text("Cannot access %s! Skipping this file.\n", actual.c_str()));
        return true;
    }

    const int position = static_cast<int>(run.new_slot % entries_per_sector);
    yuf_dir_entry moved = entry_at(run.output, position);
    std::copy(entry.bytes.begin(), entry.bytes.end(), moved.bytes.begin());
    moved.set_start(run.next_address);
    run.next_address += entry.length();
    if (position == entries_per_sector - 1) {
        if (!seek_sector(run.new_file.get(), run.dir_start + run.new_slot / 8)) { return false; }
        if (!write_whole(run.new_file.get(), run.output)) { return false; }
        fill_with_templates(run.output);
        run.output_dirty = false;
    } else {
        run.output_dirty = true;
    }
    // A generated keep is still the record dos_unique_name built.
    if (dos_name_write(run.new_file.get(), generated ? keep : derived, run.new_slot, 0) != 0) { return false; }
    ++run.new_slot;
    return true;
}

// The old directory sector by sector up to its end marker.
bool walk_directory(pack_run& run) {
    sector_bytes sector{};
    for (std::uint32_t k = 0; k < run.dir_length; ++k) {
        if (!seek_sector(run.old_file.get(), run.dir_start + k) || !read_whole(run.old_file.get(), sector)) {
            return false;
        }
        for (int position = 0; position < entries_per_sector; ++position) {
            const yuf_dir_entry entry = entry_at(sector, position);
            const std::uint16_t type = entry.type();
            if (type == type_end) { return true; }
            if (type != type_purged && !move_entry(run, entry)) { return false; }
            ++run.old_slot;
        }
    }
    return true;
}

int rename_failed(pack_run& run, const std::string& unpacked, const std::string& packed) {
    undo_renames(run);
    show_message(scratch_text("RENAME failed.\nUnpacked: %s\r\nPacked copy: %s\r\n", unpacked.c_str(),
                              packed.c_str()));
    return -1;
}

// KOVYUF.NEW takes the place of KOVYUF.DIR without a moment in which there
// is no KOVYUF.DIR: the packed contents are on the medium first, the old file
// gets its second name KOVYUF.OLD while KOVYUF.DIR still names it, and the
// replacement is one atomic step.
int put_packed_in_place(pack_run& run) {
    if (run.output_dirty) {
        if (!seek_sector(run.new_file.get(), run.dir_start + run.new_slot / 8) ||
            !write_whole(run.new_file.get(), run.output)) {
            return abandon(run);
        }
    }
    if (!step_allowed(pack_step::commit_packed)) { return -1; }
    if (dos_commit(run.new_file.get()) != 0) { return abandon(run); }
    run.old_file.close();
    if (run.new_file.close() != 0) { return abandon(run); }

    if (!step_allowed(pack_step::link_backup)) { return -1; }
    if (dos_link(run.directory_path, run.backup_path) != 0) {
        dos_set_readonly(run.backup_path, false);
        dos_delete(run.backup_path);
        if (dos_link(run.directory_path, run.backup_path) != 0) {
            return rename_failed(run, run.directory_path, run.packed_path);
        }
    }

    if (!step_allowed(pack_step::unprotect)) { return -1; }
    // The backup is left writable; where it is a link this also unlocks
    // KOVYUF.DIR for its replacement.
    dos_set_readonly(run.backup_path, false);
    dos_set_readonly(run.directory_path, false);

    if (!step_allowed(pack_step::replace_directory)) { return -1; }
    if (dos_replace(run.packed_path, run.directory_path) != 0) {
        dos_set_readonly(run.directory_path, true);
        return rename_failed(run, run.backup_path, run.packed_path);
    }

    if (!step_allowed(pack_step::protect_directory)) { return -1; }
    dos_set_readonly(run.directory_path, true);
    return 0;
}

}  // namespace

int kov_pack() {
    if (interactive()) {
        const std::string prompt =
            scratch_text("Name of the directory that contains %s you want to pack.\n", kov_directory_name);
        if (ask_directory(prompt, source_dir, 0) != 0) { return -1; }
    }
    if (lock_for_run({{source_dir, lock_mode::exclusive}}) != 0) { return -1; }
    pack_run run;
    run.directory_path = source_dir + kov_directory_name;
    run.packed_path = source_dir + packed_name;
    run.backup_path = source_dir + backup_name;

    if (!directory_file_present(run.directory_path)) { return -1; }
    const int space = check_free_space(source_dir, pack_space_needed);
    if (space == 0) { return -1; }
    if (space > 0) { run.new_file.reset(dos_create(run.packed_path)); }
    if (!run.new_file) {
        show_message(scratch_text("Cannot create %s.\n", run.packed_path.c_str()));
        return -1;
    }
    run.old_file.reset(dos_open(run.directory_path, open_mode::read));
    if (!run.old_file) {
        show_message(scratch_text("Cannot open %s.\n", run.directory_path.c_str()));
        run.new_file.close();
        dos_delete(run.packed_path);
        return -1;
    }

    if (!build_empty_copy(run) || !walk_directory(run)) { return abandon(run); }
    if (put_packed_in_place(run) != 0) { return -1; }

    if (interactive()) { set_cursor(0, 3, 0); }
    if (quiet_mode == 0) {
        console_write("Packing succeeded.\n");
        console_printf("Packed file: %s\nBack up file: %s\n", run.directory_path.c_str(),
                       run.backup_path.c_str());
    }
    return 0;
}

}  // namespace kov
