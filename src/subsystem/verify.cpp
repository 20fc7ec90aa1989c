// Verify: one status line per live entry of KOVYUF.DIR, with a repair dialog
// for every entry whose DOS file is missing or empty.
#include "subsystem/verify.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "platform/screen/console.h"
#include "ui/process_state.h"
#include "subsystem/directory_file.h"
#include "subsystem/directory_problem.h"
#include "subsystem/dos_names.h"
#include "subsystem/kov_directory.h"
#include "subsystem/name_records.h"
#include "subsystem/pack.h"
#include "subsystem/scratch_text.h"
#include "ui/screen.h"
#include "volume/yuf_volume.h"

namespace kov {

namespace {

constexpr std::string_view column_header =
    "FILE NAME PRO TYPE    Dos file name    Verify Status               ";
constexpr std::size_t line_width = 70;
constexpr int lines_per_page = 12;

// Why the last file_size_probe found no size; reset_file_size_probe puts
// it back to none.
struct size_probe_record {
    dos_error error = dos_error::none;
    bool link = false;  // the name is a symbolic link
};
size_probe_record last_probe;

struct verify_walk {
    dos_handle handle = -1;
    std::string directory;  // of the KOVYUF.DIR, ends with "\\" or ":"
    std::string directory_file;  // its KOVYUF.DIR, for the line on damage
    bool json = false;      // the statuses go to the sink (the catalog's document)
    bool interactive = false;  // pages the listing on the menu's screen
    verify_status_sink statuses;
    directory_geometry geometry;
    verify_sector sector;
    std::uint32_t slot = 0;
    int line_count = 0;
    bool page_flag = false;
    bool failed = false;     // the walk ended before it could look at every entry
    bool unchecked = false;  // it went on past an entry whose file it could not probe
    bool left = false;       // the user left at a page stop
    int unrepaired = 0;      // what it found and left as it was
    verify_answers answers;
    std::vector<damaged_record> damaged;  // the directory's damaged DOS-name records, in slot order
};

// The damaged record of the walk's current slot; nullptr when its record is sound.
const damaged_record* damaged_at(const verify_walk& walk) {
    for (const damaged_record& record : walk.damaged) {
        if (record.slot == walk.slot) { return &record; }
    }
    return nullptr;
}

// Listing output; with --json the statuses go into the catalog's document.
void print(const verify_walk& walk, std::string_view text) {
    if (!walk.json) { console_write(text); }
}

// Copies text into the line from column on, never past its end.
void put_field(std::string& line, std::size_t column, std::string_view text) {
    const std::size_t n = std::min(text.size(), line.size() - column);
    line.replace(column, n, text.substr(0, n));
}

std::string_view status_text(verify_status status) {
    switch (status) {
        case verify_status::missing: return "< MISSING >";
        case verify_status::size_zero: return "< SIZE 0 >";
        case verify_status::ok: break;
    }
    return "< OK >";
}

std::string_view json_status(verify_status status) {
    switch (status) {
        case verify_status::missing: return "missing";
        case verify_status::size_zero: return "empty";
        case verify_status::ok: break;
    }
    return "ok";
}

// P: the entry becomes a purged entry on disc and its DOS-name record is
// cleared; an empty DOS file goes too. A step that fails puts the message
// that says so in `failure`: nothing after it is done.
int purge_entry(verify_sector& sector, int k, std::uint32_t slot, const verify_place& place,
                const std::string& file_path, verify_status status, std::string& failure) {
    entry_at(sector.bytes, k).set_type(type_purged);
    const std::string directory_path = place.directory + kov_directory_name;
    {
        writable_file guard(directory_path);
        dos_file directory(dos_open(guard.path(), open_mode::write));
        // On the medium before the file the entry named goes.
        const bool written = directory && write_directory_sector(directory.get(), sector.number, sector.bytes) &&
                             dos_name_write(directory.get(), "", slot, place.name_table, 1) == 0 &&
                             dos_commit(directory.get()) == 0 && directory.close() == 0;
        if (!written) {
            failure = scratch_text("Cannot update %s.\n", directory_path.c_str());
            return -1;
        }
    }
    if (status == verify_status::size_zero) {
        dos_set_readonly(file_path, false);
        if (dos_delete(file_path) != 0 || dos_commit_directory(place.directory) != 0) {
            failure = scratch_text("Cannot delete %s.\n", file_path.c_str());
            return -1;
        }
    }
    return 0;
}

// C: an empty data file of the entry's length: 0xFF sectors, for BDAT after
// a header sector that gives the number of records the file can hold.
int create_empty_file(const std::string& file_path, std::uint16_t type, std::uint32_t length,
                      std::uint32_t bytes_per_record, verify_status status, std::string& failure) {
    failure = scratch_text("Cannot create %s.\n", file_path.c_str());
    if (status == verify_status::size_zero) { dos_set_readonly(file_path, false); }
    dos_file file(dos_create(file_path));
    if (!file) { return -1; }
    std::array<std::uint8_t, 256> buffer{};
    buffer.fill(0xFF);
    std::uint32_t remaining = length;
    bool written = true;
    // A BDAT entry of length 0 has no room for a header: the file stays empty.
    if (type == type_bdat && remaining > 0) {
        std::fill_n(buffer.begin(), 8, std::uint8_t{0});
        // A record length of 0 gives no records rather than a division by zero.
        const std::uint64_t data_bytes = (static_cast<std::uint64_t>(length) - 1) * 256;
        const std::uint64_t records = bytes_per_record == 0 ? 0 : data_bytes / bytes_per_record;
        bdat_header{buffer}.set_record_count(static_cast<std::uint32_t>(records));
        written = dos_write(file.get(), buffer) == 256;
        buffer.fill(0xFF);
        --remaining;
    }
    for (; written && remaining > 0; --remaining) { written = dos_write(file.get(), buffer) == 256; }
    written = written && dos_commit(file.get()) == 0;
    if (!written || file.close() != 0 || dos_commit_directory(dos_directory_of(file_path)) != 0) {
        file.close();
        dos_delete(file_path);
        return -1;
    }
    failure.clear();
    dos_set_readonly(file_path, true);
    return 0;
}

// The question of entry k, whose file is missing or empty, and what its
// answer says done.
int repair(verify_walk& walk, int k, const std::string& dos_name, verify_status status, std::string& failure) {
    const std::uint16_t type = entry_at(walk.sector.bytes, k).type();
    const repair_question question{walk.directory + dos_name, status, type == type_ascii || type == type_bdat};
    const repair_choice choice = walk.answers.repair ? walk.answers.repair(question) : repair_choice::leave;
    return repair_entry(walk.sector, k, walk.slot, {walk.directory, walk.geometry.next_sector}, dos_name, status,
                        choice, failure);
}

// How the look at one entry ended: on to the next, or the walk ends there.
enum class entry_end { next, walk_ends };

// The page stop before the next line of the menu's listing: the question,
// then a fresh page under the header. false when the user left there.
bool turn_page(verify_walk& walk) {
    if (walk.answers.next_page && !walk.answers.next_page()) {
        walk.left = true;
        return false;
    }
    screen(0, display.main_attribute, 1, 24);
    set_cursor(0, 2, 0);
    console_write(column_header);
    console_write("\n\n");
    walk.page_flag = true;
    return true;
}

// What the probe of an entry's file tells: its status, or none when the
// entry is done with already (its file could not be probed, which was said)
// or the walk ends (a write-protected disc).
struct probe_finding {
    std::optional<verify_status> status;
    entry_end end = entry_end::next;
};

probe_finding probe_status(verify_walk& walk, const std::string& dos_name) {
    const long size = file_size_probe(walk.directory, dos_name);
    if (size >= 0) { return {size == 0 ? verify_status::size_zero : verify_status::ok}; }
    const std::string file_path = walk.directory + dos_name;
    if (last_probe.error == dos_error::write_protected) {
        // A document without the remaining statuses would mislead.
        if (walk.json) {
            show_message("The disc is write protected.\n");
            walk.failed = true;
            return {std::nullopt, entry_end::walk_ends};
        }
        console_write("The disc is write protected.\n");
        ++walk.unrepaired;  // the rest is left unchecked
        return {std::nullopt, entry_end::walk_ends};
    }
    if (!last_probe.link && (last_probe.error == dos_error::file_not_found || !dos_exists(file_path))) {
        return {verify_status::missing};
    }
    show_message(last_probe.link
                     ? scratch_text("File %s is a symbolic link, not a file of the subsystem.\n", file_path.c_str())
                     : scratch_text("Cannot access file %s.\n", file_path.c_str()));
    if (walk.json) { walk.statuses(walk.slot, "inaccessible"); }
    walk.unchecked = true;
    ++walk.unrepaired;
    return {std::nullopt, entry_end::next};
}

// Below the listed line of entry k: its repair, when its file is missing or
// empty. The dialog has up to 7 lines: from row 17 it fills the rows that
// are blanked after it and never scrolls the listing away.
entry_end repair_below(verify_walk& walk, int k, const std::string& dos_name, verify_status status) {
    int row = 0;
    int column = 0;
    if (walk.interactive) {
        get_cursor(0, row, column);
        set_cursor(0, 17, 0);
    }
    std::string failure;
    const int repaired = status == verify_status::ok ? 0 : repair(walk, k, dos_name, status, failure);
    if (repaired != 0) { ++walk.unrepaired; }  // left as it was, or the repair failed
    if (walk.interactive) {
        screen(0, display.main_attribute, 17, 7);
        set_cursor(0, row, column);
    }
    // A repair that could not be written ends the walk: the directory
    // file or the data file did not take the change, and the run fails.
    if (repaired < 0) {
        show_message(failure);
        walk.failed = true;
        return entry_end::walk_ends;
    }
    walk.page_flag = false;
    return entry_end::next;
}

// Entry k of the sector in the walk's buffer: its line (or its status for
// the sink) and its repair.
entry_end check_entry(verify_walk& walk, int k) {
    const yuf_dir_entry entry = entry_at(walk.sector.bytes, k);
    const std::uint16_t type = entry.type();
    if (type == type_purged) { return entry_end::next; }
    if (type == type_end) {
        print(walk, "\n\n");
        return entry_end::walk_ends;
    }
    std::string line(line_width, ' ');
    put_field(line, 14, type_name(type));
    if (entry.protected_file()) { line[11] = '*'; }
    if (walk.interactive && walk.line_count % lines_per_page == 0 && !walk.page_flag && !turn_page(walk)) {
        return entry_end::walk_ends;
    }

    put_field(line, 0, entry.name());
    // A record that names a file not the entry's own is told as such;
    // the entry gets no line, since no file of its own is known to probe,
    // and nothing is offered for it.
    if (const damaged_record* damaged = damaged_at(walk); damaged != nullptr) {
        show_message(damaged_record_text(*damaged, walk.directory + kov_directory_name));
        if (walk.json) { walk.statuses(walk.slot, "damaged"); }
        walk.unchecked = true;
        ++walk.unrepaired;
        return entry_end::next;
    }
    std::string dos_name = dos_base_name(entry.name());
    // An unread record may hold the file's name: the file would be
    // reported missing, and its entry offered for purging.
    if (dos_name_lookup(dos_name, walk.handle, walk.slot, walk.geometry.next_sector) != 0) {
        show_message("A read error has occurred.\n" + directory_file_damage(walk.handle, walk.directory_file));
        walk.failed = true;
        return entry_end::walk_ends;
    }
    put_field(line, 22, dos_name);

    const probe_finding found = probe_status(walk, dos_name);
    if (!found.status) { return found.end; }
    const verify_status status = *found.status;
    if (walk.json) {
        walk.statuses(walk.slot, json_status(status));
        if (status != verify_status::ok) { ++walk.unrepaired; }  // nothing is repaired
        return entry_end::next;
    }
    put_field(line, 40, status_text(status));
    console_write(line);
    console_write("\n");
    ++walk.line_count;
    return repair_below(walk, k, dos_name, status);
}

// Checks the 8 entries of the sector in the walk's buffer; true when the walk
// ends here (end marker, ESC at a page stop, write-protected disc, a failure).
bool check_entries(verify_walk& walk) {
    for (int k = 0; k < entries_per_sector; ++k) {
        if (check_entry(walk, k) == entry_end::walk_ends) { return true; }
        ++walk.slot;
    }
    return false;
}

}  // namespace

dos_error file_size_probe_error() { return last_probe.error; }

void reset_file_size_probe() { last_probe = size_probe_record{}; }

long file_size_probe(std::string_view directory, std::string_view dos_name) {
    const std::string path = std::string(directory) + std::string(dos_name);
    last_probe = size_probe_record{};
    // Files are left read-only; on a write-protected disc even that fails,
    // and nothing could be repaired there.
    if (dos_set_readonly(path, true) != 0) {
        const dos_error error = dos_last_error();
        // A name that leads to no file would lead to none for the open
        // either: one lookup is spared for every missing file.
        if (error == dos_error::write_protected || error == dos_error::file_not_found ||
            error == dos_error::path_not_found) {
            last_probe.error = error;
            return -1;
        }
    }
    // Only a file of the directory's own is looked at, never one a link
    // leads to.
    bool is_link = false;
    dos_file file(dos_open_unlinked(path, is_link));
    if (!file) {
        last_probe.error = dos_last_error();
        last_probe.link = is_link;
        return -1;
    }
    const long size = dos_seek(file.get(), 0, 2);
    if (size < 0) { last_probe.error = dos_last_error(); }
    file.close();
    return size < 0 ? -1 : size;
}

int repair_entry(verify_sector& sector, int k, std::uint32_t slot, const verify_place& place,
                 const std::string& dos_name, verify_status status, repair_choice choice, std::string& failure) {
    if (choice == repair_choice::leave) { return 1; }
    // The entries and names shown are those of a directory file a stopped
    // pack is about to replace: nothing is written until it is finished.
    if (kov_pack_decided(place.directory)) {
        failure = scratch_text("Cannot update %s%s while a stopped pack is unfinished.\n", place.directory.c_str(),
                               kov_directory_name);
        return -1;
    }
    const yuf_dir_entry entry = entry_at(sector.bytes, k);
    const std::string file_path = place.directory + dos_name;
    if (choice == repair_choice::purge) { return purge_entry(sector, k, slot, place, file_path, status, failure); }
    return create_empty_file(file_path, entry.type(), entry.length(), 2u * entry.record_words(), status, failure);
}

verify_result verify_directory(const verify_request& request) {
    const dos_handle handle = request.handle;
    const std::string& directory = request.directory;
    verify_walk walk;
    walk.handle = handle;
    walk.directory = directory;
    walk.json = static_cast<bool>(request.statuses);
    walk.statuses = request.statuses;
    walk.interactive = request.policy.interactive();
    walk.answers = request.answers;
    if (walk.interactive) { screen(0, display.main_attribute, 1, 24); }

    std::array<std::uint8_t, 256> label{};
    walk.directory_file = directory + kov_directory_name;
    if (!read_directory_sector(handle, 0, label)) {
        show_message("A read error has occurred.\n" + directory_file_damage(handle, walk.directory_file));
        return {operation_end::failed, false, 0};
    }
    walk.geometry = yuf_parse_label(label);  // the directory and its DOS-name records
    walk.damaged = damaged_records(
        read_directory_data_names(handle, directory_place{walk.geometry.start, walk.geometry.length}));

    if (walk.interactive) { set_cursor(0, 2, 0); }
    print(walk, "VOLUME LABEL: ");
    print(walk, yuf_label_view{label}.volume_name());
    print(walk, "\n");
    print(walk, column_header);
    print(walk, "\n\n");
    walk.page_flag = true;

    const std::uint32_t first = walk.geometry.start;
    for (std::uint32_t k = 0; k < walk.geometry.length; ++k) {
        walk.sector.number = first + k;
        if (!read_directory_sector(handle, walk.sector.number, walk.sector.bytes)) {
            show_message("A read error has occurred.\n" + directory_file_damage(handle, walk.directory_file));
            walk.failed = true;
            break;
        }
        if (check_entries(walk)) { break; }
    }
    const operation_end end = walk.failed ? operation_end::failed : walk.left ? operation_end::left : operation_end::done;
    return {end, walk.unchecked, walk.unrepaired};
}

}  // namespace kov
