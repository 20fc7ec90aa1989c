// Check-in: one DOS file into a KOV subsystem under a chosen file type.
//
// The data ends up as the KOV file's DOS file in the destination directory:
// converted (DOS text to ASCII), copied with the load address (SYSTM from
// elsewhere), changed in place (SYSTM in its own directory), renamed and
// filled (any other type in its own directory) or copied and filled (any
// other type from elsewhere, or a symbolic link: what a link leads to is
// never moved or changed). Then the entry is written, new or replacing
// the KOV file of the same name. A replaced file keeps its old data until the
// new data is complete and takes its place in one step.
#include "exchange/check_in.h"

#include "disc/drive_services.h"
#include "exchange/check_out.h"
#include "exchange/checkin_replace.h"
#include "exchange/checkin_types.h"
#include "exchange/dos_text_to_ascii.h"
#include "platform/screen/console.h"
#include "subsystem/directory_problem.h"
#include "subsystem/dos_names.h"
#include "subsystem/replace_recovery.h"
#include "subsystem/scratch_text.h"
#include "subsystem/step_end.h"
#include "ui/screen.h"
#include "ui/text.h"
#include "volume/yuf_volume.h"

namespace kov {

namespace {

// Generated KOV names carry the suffixes _A to _X.
constexpr int unique_counter_limit = 26;

// The working state of one check-in.
struct checkin_run {
    output_policy policy;
    checkin_screen screen;
    dos_file source;
    std::string given_path;       // the source path as given: a file moved back gets its own name again
    std::string source_path;      // the same with its file name upper-cased
    std::string source_dir;       // ends with "\" or ":" (".\" when the path has none)
    std::string dest_dir;         // the subsystem's directory, ends as source_dir does
    std::string source_name;      // the file's own name, upper case
    std::string generation_name;  // what generated names derive from
    std::uint32_t source_size = 0;
    bool same_dir = false;
    kov_directory dir;
    std::uint16_t type = 0;
    std::uint16_t record_bytes = 0;
    std::uint32_t load = 0;
    std::uint32_t exec = 0;
    std::string name = std::string(kov_name_size, ' ');
    bool named = false;
    std::string dest_path;
    std::string dest_name;
    bool same_name = false;
    std::optional<std::uint32_t> duplicate;  // slot of the entry replaced; none for a new entry
    bool replacing = false;  // new data for another file's place: the old one is kept until it is whole
    std::string work_path;   // where a replacing copy or conversion is written first
    replace_plan plan;       // the steps of that replacement (subsystem/replace_recovery.h)
};

// The largest source: filled to whole sectors its length must still fit the
// 32-bit fields.
constexpr std::int64_t largest_source = 0xFFFFFF00;
constexpr std::uint64_t largest_address = 0xFFFFFFFF;

const char* const read_failed_text = "Cannot read the source file.\n";
const char* const too_large_text = "The source file is too large.\n";

void set_destination_name(checkin_run& run, const std::string& dos_name) {
    run.dest_path = run.dest_dir + dos_name;
    run.dest_name = path_file_part(run.dest_path);
    run.same_name = run.source_name == run.dest_name;
}

void derive_destination(checkin_run& run) { set_destination_name(run, dos_base_name(run.name)); }

bool has_conflict(const checkin_run& run) {
    const bool exists = dos_exists(run.dest_path);
    if (!run.same_dir) { return exists; }
    if (!run.same_name) { return exists; }
    return run.type == type_dos_text;  // a text cannot be converted onto itself
}

// Moves the source into the subsystem under the destination name. A name
// that became a symbolic link after it was looked at goes back: only a file
// itself is ever moved in.
bool move_in(const checkin_run& run) {
    if (dos_rename(run.source_path, run.dest_path) != 0) { return false; }
    if (!dos_is_link(run.dest_path)) { return true; }
    dos_rename(run.dest_path, run.given_path);
    return false;
}

step_end cannot_generate() {
    show_message("Cannot generate unique destination file name.\n");
    return step_end::fail_at_start;
}

// Finds a destination that does not clash with a file already there: a
// generated DOS name for a typed KOV name, else generated KOV names.
step_end resolve_conflict(checkin_run& run) {
    for (int counter = 1; has_conflict(run); ++counter) {
        if (run.screen.before_name_clash) { run.screen.before_name_clash(); }
        if (run.named) {
            // The typed name stays; only its DOS file gets a generated name.
            const std::string unique = dos_unique_name(run.dest_name, run.dir.append_slot);
            if (unique.empty()) { return cannot_generate(); }
            set_destination_name(run, unique);
            return step_end::next;
        }
        if (run.policy.shows_progress()) {
            console_printf("File %s already exists in the destination directory. \n", run.dest_path.c_str());
            console_write("-- Generating a unique name -- \n");
        }
        generated_kov_name(run.generation_name, run.name, counter);
        derive_destination(run);
        // The name just built with the last suffix is not tried.
        if (counter + 1 == unique_counter_limit) { return cannot_generate(); }
    }
    return step_end::next;
}

// The steps that place the data leave when nothing was placed (no entry),
// and fail after the destination was made (reported, no entry, the run ends
// as a failure).

// The new file the data is written into: the destination, or the work file
// of a replacement.
step_end create_placed_file(const checkin_run& run, const std::string& target, dos_file& destination) {
    const free_space space = check_free_space(run.dest_dir, run.source_size);
    if (space == free_space::too_little) { return step_end::leave; }
    if (space == free_space::enough) { destination.reset(run.replacing ? create_work_file(target) : dos_create(target)); }
    if (space != free_space::enough || !destination) {
        show_message("Cannot create " + run.dest_path + ".\n");
        return step_end::leave;
    }
    return step_end::next;
}

// A converted text, or a SYSTM file with its load address.
step_end place_converted(checkin_run& run, std::uint32_t& sectors_out) {
    const bool converting = run.type == type_dos_text;
    if (converting) { run.type = type_ascii; }
    const bool in_place = run.type == type_systm && run.same_dir;
    const std::string& target = run.replacing && !in_place ? run.work_path : run.dest_path;

    dos_file destination;
    if (!in_place) {
        if (const step_end s = create_placed_file(run, target, destination); s != step_end::next) { return s; }
    }
    // A SYSTM file in its own directory under another name is renamed, as
    // the other types are, so that its entry leads to it. Over a replaced
    // file it moves only once its load address is written.
    const bool renamed = in_place && !run.same_name;
    if (renamed && !run.replacing && !move_in(run)) {
        show_message("Rename failed.\n");
        return step_end::leave;
    }

    std::int64_t sectors = 0;
    if (converting) {
        sectors = dos_text_to_ascii(run.source.get(), destination.get());
    } else {
        sectors = copy_with_load_address(run.source.get(), in_place ? run.source.get() : destination.get(),
                                         run.load, run.source_size, in_place);
    }
    bool written = sectors >= 0;
    // What replaces a file is on the medium before it takes the old one's place.
    if (written && run.replacing) { written = dos_commit(in_place ? run.source.get() : destination.get()) == 0; }
    if (written && !in_place) { written = destination.close() == 0; }
    if (!written) {
        if (!in_place) {
            destination.close();
            dos_delete(target);
        } else if (renamed && !run.replacing) {
            dos_rename(run.dest_path, run.given_path);
        }
        show_message(sectors == conversion_read_failed ? read_failed_text : "Copy failed.\n");
        return step_end::fail;
    }
    sectors_out = static_cast<std::uint32_t>(sectors);
    return step_end::next;
}

// A type stored unchanged over a replaced file: filled in its own directory,
// or copied and filled under the work name. The replacement puts it in the
// old file's place later.
step_end place_replacing_unchanged(checkin_run& run, std::uint32_t whole) {
    if (run.same_dir) {
        if (pad_file(run.source_path, whole - run.source_size) != 0 || commit_file(run.source_path, whole) != 0) {
            show_message("Copy failed.\n");
            return step_end::leave;
        }
        return step_end::next;
    }
    const free_space space = check_free_space(run.dest_dir, whole);
    if (space == free_space::too_little) { return step_end::leave; }
    // The work name is taken exclusively first; the copy then fills it.
    const bool created = space == free_space::enough && dos_file(create_work_file(run.work_path)).close() == 0;
    const pad_copy copied = created ? copy_and_pad(run.source_path, run.work_path, whole) : pad_copy::failed;
    if (copied != pad_copy::done || commit_file(run.work_path, whole) != 0) {
        dos_delete(run.work_path);
        show_message(copied == pad_copy::source_read ? read_failed_text : "Copy failed.\n");
        return step_end::leave;
    }
    return step_end::next;
}

// Any type stored unchanged: renamed or copied, filled to whole sectors.
step_end place_unchanged(checkin_run& run, std::uint32_t& sectors) {
    sectors = static_cast<std::uint32_t>((static_cast<std::uint64_t>(run.source_size) + 255) / 256);
    const std::uint32_t whole = sectors * 256;
    run.source.close();  // from here on the file is handled by name
    if (run.replacing) { return place_replacing_unchanged(run, whole); }
    if (run.same_dir) {
        if (!run.same_name && !move_in(run)) {
            show_message("Rename failed.\n");
            return step_end::leave;
        }
        if (pad_file(run.dest_path, whole - run.source_size) != 0) {
            // Not whole sectors, it is no KOV file: it gets its own name back.
            if (!run.same_name) { dos_rename(run.dest_path, run.given_path); }
            show_message("Copy failed.\n");
            return step_end::leave;
        }
        return step_end::next;
    }
    const free_space space = check_free_space(run.dest_dir, whole);
    if (space == free_space::too_little) { return step_end::leave; }
    const pad_copy copied =
        space == free_space::enough ? copy_and_pad(run.source_path, run.dest_path, whole) : pad_copy::failed;
    if (copied != pad_copy::done) {
        show_message(copied == pad_copy::source_read ? read_failed_text : "Copy failed.\n");
        return step_end::leave;
    }
    return step_end::next;
}

// The placed data and its name are on the medium before an entry names
// them. A replacement's data was flushed when it was written; the names
// (a file made or renamed into the directory) are flushed here.
bool commit_placed(const checkin_run& run) {
    if (!run.replacing) {
        const dos_file placed(dos_open(run.dest_path, open_mode::read));
        if (!placed || dos_commit(placed.get()) != 0) { return false; }
    }
    return dos_commit_directory(run.dest_dir) == 0;
}

// Writes the entry; a replacement puts the new data in place with it, so
// that the entry and the data it leads to change together.
bool record_entry(checkin_run& run, const checkin_entry& entry) {
    if (!run.replacing) { return write_checkin_entry(run.dir, entry) == 0 && dos_commit(run.dir.file.get()) == 0; }
    std::array<std::uint8_t, dir_entry_size> bytes{};
    if (make_replaced_entry(run.dir, entry, bytes) != 0) {
        replace_abandon(run.dir.file.get(), run.dest_dir);
        return false;
    }
    if (replace_commit(run.dir.file.get(), run.plan, bytes) != 0) { return false; }
    run.dir.recorded += 1;
    return true;
}


// The end after the data was placed (or its placing failed after the
// destination was created): the files are closed and left read-only. A run
// that has gone well so far fails (reported) when KOVYUF.DIR cannot be
// completed or either file cannot be left read-only.
operation_end finish(checkin_run& run, operation_end end) {
    const bool closed = kov_close_directory(run.dir) == 0;
    run.source.close();
    const bool data_at_rest = dos_set_readonly(run.dest_path, true) == 0;
    if (end != operation_end::done) { return end; }
    if (!closed || dos_get_readonly(run.dir.path) != 1) {
        show_message("Cannot update " + run.dir.path + ".\n");
        return operation_end::failed;
    }
    if (!data_at_rest) {
        show_message("Cannot make " + run.dest_path + " read-only.\n");
        return operation_end::failed;
    }
    return operation_end::done;
}

// The end before anything was placed: a KOVYUF.DIR made by this run goes.
// The user left (leave), or a step refused after saying why (fail_at_start).
operation_end leave(checkin_run& run, step_end why) {
    run.source.close();
    kov_close_directory(run.dir);
    return why == step_end::leave ? operation_end::left : operation_end::failed;
}

// The source as the request hands it over.
void take_source(checkin_run& run, checkin_request& request) {
    run.policy = request.policy;
    run.screen = request.screen;
    run.source = std::move(request.source.file);
    run.source_dir = request.source.directory;
    run.source_size = request.source.size;
    run.given_path = request.source.path;
    run.source_path = request.source.path;
}

// Where the data goes: the source's own directory (also when the one given
// is the same), or the one given. A directory that cannot be entered is an
// error, not the source's own.
bool settle_destination(checkin_run& run, std::string given_dest) {
    directory_match same = directory_match::same;
    if (given_dest != "\r") {
        upcase_drive_letter(given_dest);  // the directory keeps the spelling typed
        same = same_directory(given_dest, run.source_dir);
    }
    if (same == directory_match::first_not_entered || same == directory_match::second_not_entered) {
        run.source.close();
        show_message(same == directory_match::first_not_entered ? "Cannot access destination directory!\n"
                                                                : "Cannot access source directory!\n");
        return false;
    }
    if (same == directory_match::same) {
        // A source that is a symbolic link is never moved into the subsystem
        // nor changed in place: its data is copied, as from another
        // directory, and the link and what it leads to stay as they are.
        run.same_dir = !dos_is_link(run.source_path);
    }
    run.dest_dir = same == directory_match::same ? run.source_dir : given_dest;
    return true;
}

// The file type and the KOV name (the answers), and the DOS file that would
// hold the data.
step_end choose_names(checkin_run& run, const checkin_answers& answers) {
    const checkin_file_type given = answers.file_type();
    run.type = given.type;
    run.record_bytes = given.record_bytes;
    run.load = given.load;
    run.exec = given.exec;
    if (run.type == 0) { return step_end::leave; }

    dos_to_kov_name(run.source_name, run.name, run.type);
    const name_answer named = answers.kov_name(run.name);
    if (named == name_answer::cancelled) { return step_end::leave; }
    run.named = named == name_answer::replaced;
    clean_kov_name(run.name);
    derive_destination(run);
    // Generated names of a SYSTM file keep its "SYS_" prefix.
    run.generation_name = run.type == type_systm ? run.dest_name : run.source_name;
    return step_end::next;
}

std::string directory_read_error(const checkin_run& run) {
    return "An error has occurred while reading " + run.dir.path + ".\n" +
           directory_file_damage(run.dir.file.get(), run.dir.path);
}

// A KOV file of the same name is replaced (when the answer allows it), its
// data going into the replaced file's own DOS file; without one, a DOS name
// already taken in the directory is resolved.
step_end find_destination(checkin_run& run, const checkin_answers& answers) {
    const duplicate_search search = find_checkin_duplicate(run.name, run.dir.file.get());
    run.duplicate = search.slot;
    if (!search.read) {
        show_message(directory_read_error(run));
        return step_end::fail_at_start;
    }
    if (!run.duplicate) { return resolve_conflict(run); }
    const replace_answer replace = answers.replace(run.name);
    if (replace == replace_answer::leave) { return step_end::leave; }
    if (replace == replace_answer::refused) { return step_end::fail_at_start; }
    std::string replaced = run.dest_name;
    if (dos_name_lookup(replaced, run.dir.file.get(), *run.duplicate, run.dir.name_table_sector) != 0) {
        show_message(directory_read_error(run));
        return step_end::fail_at_start;
    }
    set_destination_name(run, replaced);
    return step_end::next;
}

void show_destination(const checkin_run& run) {
    if (run.screen.before_progress) { run.screen.before_progress(); }
    if (run.policy.shows_progress()) {
        console_printf("The name of the destination file in %s is \"%s\".\n", run.dir.path.c_str(), run.name.c_str());
        console_printf("Creating/renaming a destination DOS KOV file as \"%s\".\n", run.dest_path.c_str());
    }
}

// What is refused before any data is placed: start addresses that would
// pass 32 bits, and a source that is not in the form of its type.
step_end check_source(const checkin_run& run) {
    // The start addresses must stay within 32 bits, also after the files
    // behind a grown one moved up (a converted text is at most twice as long).
    const std::uint64_t most_sectors = run.type == type_dos_text ? (2 * std::uint64_t{run.source_size} + 1535) / 256
                                                                : (std::uint64_t{run.source_size} + 255) / 256;
    if (run.dir.next_data_address + most_sectors > largest_address) {
        show_message(too_large_text +
                     scratch_text("The files of %s reach sector address %lu; up to %llu sectors more would pass "
                                  "the last one, %llu.\n",
                                  run.dir.path.c_str(), static_cast<unsigned long>(run.dir.next_data_address),
                                  static_cast<unsigned long long>(most_sectors),
                                  static_cast<unsigned long long>(largest_address)));
        return step_end::fail_at_start;
    }
    // A BDAT file is checked before any data is placed, so that a refused
    // file leaves the old KOV file whole; ASCII and TEXT files go in
    // unchanged and come out converted: one that would not convert back is
    // said to be so before anything is placed.
    if (check_source_form(run.type, run.source.get(), run.source_size, run.record_bytes) != 0) {
        return step_end::fail_at_start;
    }
    return step_end::next;
}

// Replacing another file than the source itself (or a text, which is
// converted into a new file even under its own name): the old data stays
// until the new data is complete.
step_end begin_replacement(checkin_run& run) {
    if (!run.duplicate || (run.same_dir && run.same_name && run.type != type_dos_text)) { return step_end::next; }
    run.replacing = true;
    run.work_path = run.dest_dir + replacement_work_name(run.dest_name);
    // In its own directory a file stored unchanged (or given its load
    // address) is itself the new data, moved into the old file's place.
    const bool moved = run.same_dir && run.type != type_dos_text;
    run.plan = {run.dest_dir, *run.duplicate, run.dest_name, replacement_work_name(run.dest_name),
                replacement_old_name(run.dest_name), moved ? run.source_name : std::string()};
    // A data file that is a link to a read-only file cannot be replaced
    // (it could not be deleted either): refused before anything is made.
    const bool fixed_link = dos_is_link(run.dest_path) && dos_get_readonly(run.dest_path) == 1;
    if (fixed_link || replace_begin(run.plan) != 0) {
        show_message("Cannot create " + run.dest_path + ".\n");
        return step_end::fail_at_start;
    }
    return step_end::next;
}

// The data in its place, by the type's way. A replacement whose data could
// not be made leaves the old file.
step_end place_data(checkin_run& run, std::uint32_t& sectors) {
    const step_end placed = run.type == type_dos_text || run.type == type_systm ? place_converted(run, sectors)
                                                                                : place_unchanged(run, sectors);
    if (placed != step_end::next && run.replacing) { replace_abandon(run.dir.file.get(), run.dest_dir); }
    return placed;
}

// The placed data and its entry on the medium, then the files at rest.
operation_end record_check_in(checkin_run& run, std::uint32_t sectors) {
    if (!commit_placed(run)) {
        if (run.replacing) { replace_abandon(run.dir.file.get(), run.dest_dir); }
        show_message("Copy failed.\n");
        return finish(run, operation_end::failed);
    }
    const checkin_entry entry{run.name, run.type, sectors, run.record_bytes, run.exec, run.duplicate, run.dest_name};
    if (!record_entry(run, entry)) {
        show_message("Cannot update " + run.dir.path + ".\n");
        return finish(run, operation_end::failed);
    }
    return finish(run, operation_end::done);
}

}  // namespace

checkin_answers given_checkin_answers(const checkin_file_type& file_type, const std::string& kov_name,
                                      bool replace_existing) {
    checkin_answers answers;
    answers.file_type = [file_type] { return file_type; };
    answers.kov_name = [kov_name](std::string& name) {
        if (kov_name.empty()) { return name_answer::kept; }
        name = kov_name;
        return name_answer::replaced;
    };
    answers.replace = [replace_existing](std::string_view name) {
        if (replace_existing) { return replace_answer::replace; }
        show_message("Duplicate XR BASIC file name: \"" + std::string(name) + "\"!\n");
        return replace_answer::refused;
    };
    return answers;
}

bool open_checkin_source(const std::string& path, checkin_source& source) {
    source.file.reset(dos_open(path, open_mode::read_write));
    if (!source.file) { source.file.reset(dos_open(path, open_mode::read)); }
    source.path = path;
    const std::string name = path_file_part(path);
    source.directory = name.size() == path.size() ? std::string(".\\") : path.substr(0, path.size() - name.size());
    return source.file.is_open();
}

bool measure_checkin_source(checkin_source& source) {
    const long size = dos_seek(source.file.get(), 0, 2);
    if (size <= 0 || size > largest_source) {
        source.file.close();
        if (size > largest_source) {
            show_message(too_large_text +
                         scratch_text("%s has %ld bytes; a KOV file holds at most %lld, its size being 32 bits.\n",
                                      source.path.c_str(), size, static_cast<long long>(largest_source)));
        } else {
            show_message(size < 0 ? read_failed_text : "The source file is empty.\n");
        }
        return false;
    }
    source.size = static_cast<std::uint32_t>(size);
    return true;
}

operation_end check_in_file(checkin_request& request) {
    checkin_run run;
    take_source(run, request);
    if (!settle_destination(run, request.dest_dir)) { return operation_end::failed; }
    if (kov_open_directory(run.dir, run.dest_dir) != 0) { return operation_end::failed; }
    // The name in upper case derives the KOV and DOS names; the source itself
    // is still opened, moved or deleted by the spelling typed.
    run.source_name = path_file_part(run.source_path);
    if (kov_find_append_slot(run.dir) != 0) { return leave(run, step_end::fail_at_start); }
    if (const step_end s = choose_names(run, request.answers); s != step_end::next) { return leave(run, s); }
    if (const step_end s = find_destination(run, request.answers); s != step_end::next) { return leave(run, s); }
    show_destination(run);
    if (const step_end s = check_source(run); s != step_end::next) { return leave(run, s); }
    if (const step_end s = begin_replacement(run); s != step_end::next) { return leave(run, s); }
    std::uint32_t sectors = 0;
    if (const step_end placed = place_data(run, sectors); placed != step_end::next) {
        return placed == step_end::leave ? leave(run, step_end::fail_at_start) : finish(run, operation_end::failed);
    }
    if (record_check_in(run, sectors) != operation_end::done) { return operation_end::failed; }
    if (run.policy.shows_progress()) {
        console_write("File successfully checked in.\n");
        if (run.policy.batch) { console_write("\n"); }
    }
    return operation_end::done;
}

}  // namespace kov
