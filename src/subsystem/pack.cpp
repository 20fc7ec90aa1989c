// Pack: KOVYUF.NEW is built beside KOVYUF.DIR with the live entries moved up
// to the first slots, start addresses renumbered and the DOS-name table
// rebuilt. Every DOS file that is to get its derived name back is decided
// while building, and renamed only once the packed file and the plan of the
// renames are on the medium; then KOVYUF.NEW takes the place of KOVYUF.DIR,
// whose old contents stay as KOVYUF.OLD (pack_finish.cpp).
#include "subsystem/pack.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>

#include "platform/screen/console.h"
#include "platform/dos/dos.h"
#include "platform/host/stop_signals.h"
#include "ui/process_state.h"
#include "subsystem/directory_hold.h"
#include "subsystem/directory_file.h"
#include "subsystem/directory_problem.h"
#include "subsystem/dos_names.h"
#include "subsystem/kov_directory.h"
#include "subsystem/pack_finish.h"
#include "subsystem/scratch_text.h"
#include "ui/text.h"
#include "ui/screen.h"
#include "volume/yuf_volume.h"
#include "ui/long_step.h"

namespace kov {

namespace {

constexpr std::uint32_t pack_space_needed = 4992;

using sector_bytes = std::array<std::uint8_t, 256>;

// The names of the directory as they will be once the renames planned so far
// are done: which hold a file, and which a planned rename gives a file.
class planned_names {
public:
    explicit planned_names(std::string directory) : directory_(std::move(directory)) {}

    [[nodiscard]] bool holds(const std::string& name) const {
        const auto it = changed_.find(key(name));
        return it != changed_.end() ? it->second : dos_exists(directory_ + name);
    }
    [[nodiscard]] bool renamed_into(const std::string& name) const { return targets_.contains(key(name)); }
    void rename(const std::string& from, const std::string& to) {
        changed_[key(from)] = false;
        changed_[key(to)] = true;
        targets_.insert(key(to));
    }

private:
    // DOS names match whatever their case.
    static std::string key(std::string name) {
        upcase(name);
        return name;
    }
    std::string directory_;
    std::map<std::string, bool> changed_;
    std::set<std::string> targets_;
};

struct pack_run {
    pack_files files;
    dos_file old_file;
    dos_file new_file;
    directory_place place;  // of the old file's label, kept by the new one
    std::uint32_t next_address = 0;
    std::uint32_t old_slot = 0;
    std::uint32_t new_slot = 0;
    sector_bytes output{};
    bool output_dirty = false;
    rename_plan plan;
    planned_names names;
    output_policy policy;

    pack_run(const std::string& directory, const output_policy& shown)
        : files(pack_files_in(directory)), names(directory), policy(shown) {}
};

void fill_with_templates(sector_bytes& sector) {
    for (int k = 0; k < entries_per_sector; ++k) {
        make_empty_entry(std::span<std::uint8_t, dir_entry_size>(sector.data() + k * dir_entry_size,
                                                                 dir_entry_size));
    }
}

// Sector n of the old file into sector n of the new one.
bool copy_sector(pack_run& run, std::uint32_t n, sector_bytes& sector) {
    return read_directory_sector(run.old_file.get(), n, sector) && write_directory_sector(run.new_file.get(), n, sector);
}

// The new directory's sector that the next slot falls in, as far as it is filled.
bool write_output(pack_run& run) {
    return write_directory_sector(run.new_file.get(), run.place.start + run.new_slot / entries_per_sector, run.output);
}

bool step_allowed(pack_step step) { return !pack_step_hook || pack_step_hook(step); }

// "Cannot access ...KOVYUF.DIR." and the line that says why.
void show_directory_file_missing(const std::string& directory) {
    const std::string path = directory + kov_directory_name;
    const dos_error error = dos_last_error();
    show_message(scratch_text("Cannot access %s.\n", path.c_str()) +
                 directory_file_problem(directory, error, false, directory_file_use::write));
}

// The directory file must be there; a request that can ask gets one more
// chance after the user has seen to the disc.
bool directory_file_present(const pack_request& request) {
    const std::string& directory = request.directory;
    const std::string path = directory + kov_directory_name;
    if (dos_exists(path)) { return true; }
    show_directory_file_missing(directory);
    if (!request.see_to_the_disc) { return false; }
    request.see_to_the_disc();
    if (dos_exists(path)) { return true; }
    show_directory_file_missing(directory);
    return false;
}

// A failure before the pack is decided: the old directory and every DOS
// file are untouched, and the unfinished new file goes.
int abandon(pack_run& run) {
    show_message("Read/Write error: no new file is created.\n" +
                 (run.old_file ? directory_file_damage(run.old_file.get(), run.files.directory_file) : std::string()));
    run.old_file.close();
    run.new_file.close();
    dos_delete(run.files.packed);
    return -1;
}

// Label and spare sectors copied, then an empty directory and a zeroed
// DOS-name table of ceil(L / 2) sectors.
bool build_empty_copy(pack_run& run) {
    sector_bytes label{};
    if (!copy_sector(run, 0, label)) { return false; }
    run.place = directory_place::of(yuf_label_view{label});
    // A directory starting at the label cannot be rewritten behind it.
    if (run.place.start == 0) { return false; }

    if (run.policy.interactive()) {
        screen(0, display.main_attribute, 2, 23);
        set_cursor(0, 2, 0);
    }
    if (run.policy.shows_progress()) { console_write("-- Packing KOV directory -- \n"); }
    hide_cursor(0);

    sector_bytes sector{};
    for (std::uint32_t n = 1; n < run.place.start; ++n) {
        if (!copy_sector(run, n, sector)) { return false; }
    }
    fill_with_templates(sector);
    if (!write_directory_sectors(run.new_file.get(), run.place.start, sector, run.place.length)) { return false; }
    sector.fill(0);
    const std::uint32_t table_sectors = (run.place.length + 1u) / 2u;
    if (!write_directory_sectors(run.new_file.get(), run.place.name_table_sector(), sector, table_sectors)) {
        return false;
    }

    run.next_address = run.place.name_table_sector();
    run.old_slot = 0;
    run.new_slot = 0;
    fill_with_templates(run.output);
    run.output_dirty = false;
    return true;
}

void plan_rename(pack_run& run, const std::string& from, const std::string& to) {
    run.plan.push_back({from, to});
    run.names.rename(from, to);
}

// A file with a stored name gets its derived name back, or, when another file
// holds that name, the name generated for its new slot; the rename is
// planned, done later. false: the file can be reached under neither. A file
// that an earlier rename of this pack has just put under the stored name is
// another entry's, never this one's.
bool plan_rename_back(pack_run& run, const std::string& actual, const std::string& derived, std::string& keep,
                      bool& generated) {
    if (!run.names.holds(actual) || run.names.renamed_into(actual)) { return false; }
    if (!run.names.holds(derived)) {
        plan_rename(run, actual, derived);
        return true;
    }
    keep = dos_unique_name(derived, run.new_slot);
    generated = true;
    if (keep.empty()) { return false; }
    if (keep == actual) { return true; }
    if (run.names.holds(keep)) { return false; }
    plan_rename(run, actual, keep);
    return true;
}

// One live entry into the next slot of the new directory. false: an I/O
// failure on the new file, or the entry's DOS-name record unreadable.
bool move_entry(pack_run& run, const yuf_dir_entry& entry) {
    const std::string derived = dos_base_name(entry.name());
    std::string actual = derived;
    // Without its record the file's name is unknown: packing on would give
    // the entry a name that holds none of its data.
    if (dos_name_lookup(actual, run.old_file.get(), run.old_slot, run.place.name_table_sector()) != 0) { return false; }
    std::string keep = derived;
    bool generated = false;
    if (actual != derived && !plan_rename_back(run, actual, derived, keep, generated)) {
        if (run.policy.interactive()) { clear_message_area(display.main_attribute); }
        show_message(scratch_text("Cannot access %s! Skipping this file.\n", actual.c_str()));
        return true;
    }

    const int position = static_cast<int>(run.new_slot % entries_per_sector);
    yuf_dir_entry moved = entry_at(run.output, position);
    std::copy(entry.bytes.begin(), entry.bytes.end(), moved.bytes.begin());
    moved.set_start(run.next_address);
    run.next_address += entry.length();
    if (position == entries_per_sector - 1) {
        if (!write_output(run)) { return false; }
        fill_with_templates(run.output);
        run.output_dirty = false;
    } else {
        run.output_dirty = true;
    }
    // A generated keep is stored with its generated record.
    const std::uint32_t table = run.place.name_table_sector();
    const int written = generated ? dos_name_write(run.new_file.get(), dos_generate_name(derived, run.new_slot).record,
                                                   run.new_slot, table)
                                  : dos_name_write(run.new_file.get(), derived, run.new_slot, table, 0);
    if (written != 0) { return false; }
    ++run.new_slot;
    return true;
}

// The old directory sector by sector up to its end marker.
bool walk_directory(pack_run& run) {
    sector_bytes sector{};
    directory_walk walk(run.old_file.get(), run.place, sector);
    return walk.each_entry([&](const yuf_dir_entry& entry, std::uint32_t /*slot*/) {
        if (long_step_stopping()) { return false; }  // the run is stopping: the pack is abandoned
        if (entry.type() != type_purged && !move_entry(run, entry)) { return false; }
        ++run.old_slot;
        return true;
    }) == walk_end::ended;
}

// Until the plan is in force nothing but KOVYUF.NEW, the plan's work file
// and the backup has been written: the packed contents go to the medium, the
// plan is written beside them, the old file gets its second name KOVYUF.OLD
// while KOVYUF.DIR still names it, and the plan takes its name. The rest is
// complete_pack, which a later run can do again.
int put_packed_in_place(pack_run& run) {
    const pack_files& files = run.files;
    if (run.output_dirty) {
        if (!write_output(run)) { return abandon(run); }
    }
    if (!step_allowed(pack_step::commit_packed)) { return -1; }
    // The last moment a stop can abandon the pack; from the plan on it is finished.
    if (run_interrupted()) { return abandon(run); }
    if (dos_commit(run.new_file.get()) != 0) { return abandon(run); }
    run.old_file.close();
    if (run.new_file.close() != 0) { return abandon(run); }
    if (!write_rename_plan(files, run.plan)) { return abandon(run); }

    if (!step_allowed(pack_step::link_backup)) { return -1; }
    if (dos_link(files.directory_file, files.backup) != 0) {
        dos_set_readonly(files.backup, false);
        dos_delete(files.backup);
        if (dos_link(files.directory_file, files.backup) != 0) {
            dos_delete(files.plan_work);
            return rename_failed(files.directory_file, files.packed);
        }
    }

    if (!step_allowed(pack_step::decide)) { return -1; }
    if (dos_rename(files.plan_work, files.plan) != 0) {
        dos_delete(files.plan_work);
        return rename_failed(files.directory_file, files.packed);
    }
    // The plan is in force on the medium before any data file is renamed;
    // a later run finishes it from there.
    if (dos_commit_directory(files.directory) != 0) { return rename_failed(files.directory_file, files.packed); }
    return complete_pack(files, run.plan);
}

}  // namespace

operation_end pack_directory(const pack_request& request) {
    const std::string& directory = request.directory;
    const output_policy& policy = request.policy;
    // Held for the run; a pack stopped earlier is finished by the hold, since
    // its plan and packed file are in the way of this one and the old
    // directory file may name files it has already renamed.
    if (kov_hold_directory(directory, lock_mode::exclusive) != 0) { return operation_end::failed; }
    pack_run run(directory, policy);
    const pack_files& files = run.files;

    if (!directory_file_present(request)) { return operation_end::failed; }
    const free_space space = check_free_space(directory, pack_space_needed);
    if (space == free_space::too_little) { return operation_end::failed; }
    // Never over another run's file: a pack in progress is not disturbed.
    if (space == free_space::enough) { run.new_file.reset(dos_create_new(files.packed)); }
    if (!run.new_file) {
        show_message(scratch_text("Cannot create %s.\n", files.packed.c_str()));
        return operation_end::failed;
    }
    run.old_file.reset(dos_open(files.directory_file, open_mode::read));
    if (!run.old_file) {
        const dos_error error = dos_last_error();
        show_message(scratch_text("Cannot open %s.\n", files.directory_file.c_str()) +
                     directory_file_problem(directory, error, false, directory_file_use::read));
        run.new_file.close();
        dos_delete(files.packed);
        return operation_end::failed;
    }

    if (!build_empty_copy(run) || !walk_directory(run)) {
        abandon(run);
        return operation_end::failed;
    }
    if (put_packed_in_place(run) != 0) { return operation_end::failed; }

    if (policy.interactive()) { set_cursor(0, 3, 0); }
    if (policy.shows_progress()) {
        console_write("Packing succeeded.\n");
        console_printf("Packed file: %s\nBack up file: %s\n", files.directory_file.c_str(), files.backup.c_str());
    }
    return operation_end::done;
}

}  // namespace kov
