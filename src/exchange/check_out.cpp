// Check-out: find a KOV file by its exact name, decide the destination DOS
// file, export (rename, copy or convert), then purge the entry unless the
// user keeps the original.
#include "exchange/check_out.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "disc/drive_services.h"
#include "subsystem/step_end.h"
#include "exchange/text_to_dos.h"
#include "platform/screen/console.h"
#include "platform/dos/host_paths.h"
#include "subsystem/directory_hold.h"
#include "subsystem/directory_file.h"
#include "subsystem/directory_problem.h"
#include "subsystem/dos_names.h"
#include "subsystem/kov_directory.h"
#include "subsystem/name_records.h"
#include "ui/text.h"
#include "ui/screen.h"
#include "volume/yuf_volume.h"

namespace kov {

namespace {

constexpr std::size_t kov_name_length = 10;
constexpr std::size_t base_length = 8;       // of a DOS name: 8 characters, "." and 3 more
constexpr std::size_t extension_length = 3;

// KOVYUF.DIR is read-only at rest: whatever ends the check-out sets it again.
struct readonly_again {
    std::string path;
    ~readonly_again() {
        if (!path.empty()) { dos_set_readonly(path, true); }
    }
};

// Where the label of the directory file searched puts the directory.
directory_place place_of(const found_kov_file& found) { return {found.dir_start, found.dir_length}; }

yuf_dir_entry entry_of(found_kov_file& found) {
    return yuf_dir_entry{std::span<std::uint8_t, dir_entry_size>(found.entry)};
}

// The typed name cut to 10 characters and padded with blanks.
std::string padded_kov_name(std::string_view typed) {
    std::string name(typed.substr(0, kov_name_length));
    name.resize(kov_name_length, ' ');
    return name;
}

}  // namespace

std::string destination_problem(const std::string& text) {
    if (!text.empty() && text.back() == ':') { return "Drive " + text + " is not there or holds no DOS disc.\n"; }
    const dos_path_look look = look_at_dos_path(text);
    if (look.state == dos_path_state::missing_directory) { return "There is no directory " + look.missing + ".\n"; }
    if (!text.empty() && text.back() == '.') {
        return "The destination " + text + " ends with \".\", as no DOS file name does.\n";
    }
    return {};
}

std::size_t path_file_start(std::string_view path) {
    // DOS takes "/" as a separator as well as "\", so a file name never
    // keeps a directory part written with slashes.
    const std::size_t separator = path.find_last_of("\\/:");
    return separator == std::string::npos ? 0 : separator + 1;
}

std::size_t upcase_path_file_part(std::string& path) {
    const std::size_t start = path_file_start(path);
    std::string tail = path.substr(start);
    upcase(tail);
    path.replace(start, std::string::npos, tail);
    return start;
}

std::string path_file_part(std::string_view path) {
    std::string copy(path);
    const std::size_t start = upcase_path_file_part(copy);
    return copy.substr(start);
}

char type_suffix_letter(std::uint16_t type) {
    switch (type) {
        case type_ascii: return 'A';
        case type_bin: return 'B';
        case type_code: return 'C';
        case type_bdat: return 'D';
        case type_data: return 'D';
        case type_prog: return 'P';
        case type_systm: return 'S';
        case type_text: return 'T';
        case type_morvo: return 'U';
        default: return 'X';
    }
}

bool add_suffix_letter(std::string& name, std::uint16_t type) {
    // The letter goes where the DOS name has room, so that the name stays
    // one that DOS can open: after a base without extension (behind a "."
    // once the base is full), then at the end of a short extension, then at
    // the end of the base before a full extension.
    const char letter = type_suffix_letter(type);
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos) {
        if (name.size() >= base_length) { name += '.'; }
        name += letter;
        return true;
    }
    if (name.size() - dot - 1 < extension_length) {
        name += letter;
        return true;
    }
    if (dot < base_length) {
        name.insert(dot, 1, letter);
        return true;
    }
    return false;
}

std::string dos_text_name(std::string_view plain_dos_name) {
    const std::string_view base = plain_dos_name.substr(0, plain_dos_name.find('.'));
    return std::string(base.substr(0, 8)) + ".TXT";
}

std::string_view statistics_type_name(std::uint16_t type) {
    const std::string_view name = named_type(type);
    return name.empty() ? "UNKNOWN" : name;
}

int find_kov_file(dos_handle directory, std::string_view name, found_kov_file& found) {
    std::array<std::uint8_t, label_size> label{};
    const std::optional<directory_place> place = read_label_sector(directory, label);
    if (!place) { return kov_file_unreadable; }
    found.dir_start = place->start;
    found.dir_length = place->length;

    directory_walk walk(directory, *place, found.sector_buffer);
    const walk_end end = walk.each_entry([&](const yuf_dir_entry& entry, std::uint32_t slot) {
        if (entry.type() == type_purged || entry.name() != name) { return true; }
        found.slot = slot;
        found.sector = walk.sector();
        std::copy(entry.bytes.begin(), entry.bytes.end(), found.entry.begin());
        return false;
    });
    if (end == walk_end::read_failed) { return kov_file_unreadable; }
    return end == walk_end::stopped ? entry_of(found).type() : -1;
}

int parse_destination(std::string& text, std::string& directory, std::string& file) {
    directory.clear();
    file.clear();
    // A name typed for the new file keeps its spelling; only a drive letter
    // is upper-cased.
    upcase_drive_letter(text);
    if (!text.empty() && text.back() == ':') {
        if (!dos_exists(text + "\\.")) { return -1; }
        directory = text;
        return 0;
    }
    std::string probe = text;
    if (probe.empty() || probe.back() != '\\') { probe += '\\'; }
    if (dos_exists(probe + ".")) {
        directory = probe;
        return 0;
    }
    if (text == "." || text == ".." || (!text.empty() && text.back() == '.')) { return -1; }
    const std::size_t start = path_file_start(text);
    if (start == 0) {
        file = text;
        return 0;
    }
    if (!dos_exists(text.substr(0, start) + ".")) { return -1; }
    directory = text.substr(0, start);
    file = text.substr(start);
    return 0;
}

int purge_entry(dos_handle directory, found_kov_file& found) {
    entry_at(found.sector_buffer, static_cast<int>(found.slot % entries_per_sector)).set_type(type_purged);
    if (!write_directory_sector(directory, found.sector, found.sector_buffer)) { return -1; }
    // The slot's DOS-name record goes with the entry. Left behind, it names
    // nothing (a purged slot has no file, and the next entry in the slot
    // writes its own record), but the directory file is not as it should be.
    const dos_name_record cleared{};
    const bool record_cleared = write_name_record(directory, place_of(found).name_table_sector(), found.slot, cleared);
    // On the medium before the data file it named goes away.
    if (dos_commit(directory) != 0) { return -1; }
    return record_cleared ? 0 : purge_record_left;
}

void show_statistics(const found_kov_file& found, dos_handle source) {
    std::array<std::uint8_t, dir_entry_size> entry_bytes = found.entry;
    const yuf_dir_entry entry{entry_bytes};
    const std::uint16_t type = entry.type();
    std::string text = "Please note the following statistics of the source KOV file.\n";
    text += "File type: ";
    text += statistics_type_name(type);
    text += "\n";
    text += "File size: " + std::to_string(static_cast<std::int32_t>(entry.length())) + " blocks\n";
    if (type == type_bdat) {
        text += "Record Size: " + std::to_string(2 * static_cast<int>(entry.record_words())) + "\n";
        std::array<std::uint8_t, bdat_header_read_size> header{};
        std::int32_t records = 256;
        if (dos_seek(source, 0, 0) == 0 && dos_read(source, header) == static_cast<long>(header.size())) {
            records = static_cast<std::int32_t>(bdat_header_view{header}.record_count());
        }
        text += "Number of logical records: " + std::to_string(records) + ".\n";
    }
    console_write(text);
}

namespace {

// The working state of one check-out. The read-only guard comes first, so
// KOVYUF.DIR is closed before it is set read-only again.
struct check_out_run {
    readonly_again directory_file;
    std::string directory;  // the source directory, ends with "\" or ":"
    dos_file kovdir;
    found_kov_file found;
    std::uint16_t type = 0;
    std::string entry_name;  // the entry's 10 name bytes, for the messages
    std::string plain_name;  // dos_base_name of the typed name
    std::string source_path;
    dos_file source;
    std::uint32_t source_size = 0;
    std::string dest_directory;
    std::string file_part;
    std::string dest_path;
    bool same_directory = false;
    bool default_name = false;
    int convert = 0;
    int delete_original = 1;
    dos_file destination;
    // The data files of the subsystem's live entries: no check-out writes
    // or renames onto one of them.
    directory_data_names names;
    // A destination that is a stream (standard output, a device, a FIFO) is
    // written as it is: nothing is created beside it, nothing removed.
    bool stream = false;
    bool to_standard_output = false;  // then no progress line may go there
    std::string typed_dest_path;      // the destination before letters were added to a taken name
    // A YUF disc as the source: no KOVYUF.DIR, no data file of the subsystem.
    std::optional<disc_check_out_source> disc;
};

std::string read_error_text(const check_out_run& run) {
    return "An error has occurred while reading " + run.directory_file.path + ".\n" +
           (run.kovdir ? directory_file_damage(run.kovdir.get(), run.directory_file.path) : std::string());
}

// Makes KOVYUF.DIR writable and opens it with its label.
step_end open_subsystem(check_out_run& run, const check_out_request& request) {
    run.directory = request.source_dir;
    // Check-out may purge the entry: the directory is held for writing.
    if (kov_hold_directory(run.directory, lock_mode::exclusive) != 0) { return step_end::fail; }
    run.directory_file.path = run.directory + kov_directory_name;
    const std::string& path = run.directory_file.path;
    const bool writable = dos_set_readonly(path, false) == 0;
    if (writable) { run.kovdir.reset(dos_open(path, open_mode::read_write)); }
    const dos_error error = dos_last_error();
    if (!writable || !run.kovdir || !read_directory_place(run.kovdir.get())) {
        // The question is the message as ever; the line after it says what was found.
        show_message("Cannot access " + path + "! Is this disc write-protected?\n" +
                     directory_file_problem(run.directory, error, writable && run.kovdir,
                                            directory_file_use::write));
        return step_end::fail;
    }
    return step_end::next;
}

// The source disc's directory; the disc is locked as its image opened.
step_end open_disc(check_out_run& run, const check_out_request& request) {
    run.disc.emplace();
    return open_check_out_disc(*run.disc, *request.disc) ? step_end::next : step_end::fail;
}

// The KOV file by its exact name on the disc, tried once; its entry is
// taken as the found entry of a directory file would be.
step_end find_on_disc(check_out_run& run, const check_out_request& request, std::string& name) {
    const std::optional<std::string> typed = request.answers.kov_name();
    if (!typed) { return step_end::leave; }
    name = padded_kov_name(*typed);
    const std::optional<std::uint32_t> slot = find_disc_entry(run.disc->directory, name);
    if (!slot) {
        show_message("Cannot find " + name + ".\n");
        return step_end::fail;
    }
    const yuf_dir_entry entry = run.disc->directory.entry(*slot);
    std::copy(entry.bytes.begin(), entry.bytes.end(), run.found.entry.begin());
    run.found.slot = *slot;
    run.found.sector = run.disc->directory.sector_of(*slot);
    run.type = entry.type();
    run.entry_name = std::string(entry.name());
    return step_end::next;
}

// The file's sectors, read into a scratch file that stands for the data file.
step_end read_disc_source(check_out_run& run, const std::string& name) {
    run.plain_name = dos_base_name(name);
    if (!read_disc_file(*run.disc, run.found.slot, run.source)) { return step_end::fail; }
    run.source_path = disc_source_name(*run.disc);
    const std::uint32_t size = entry_of(run.found).length() * yuf_sector_size;
    if (size == 0) {
        show_message("The file size is 0!\n");
        return step_end::fail;
    }
    run.source_size = size;
    return step_end::next;
}

// The KOV file by its exact name, tried as long as the answers give names.
step_end find_named_file(check_out_run& run, const check_out_request& request, std::string& name) {
    for (int attempt = 1;; ++attempt) {
        const std::optional<std::string> typed = request.answers.kov_name();
        if (!typed) { return step_end::leave; }
        name = padded_kov_name(*typed);
        const int type = find_kov_file(run.kovdir.get(), name, run.found);
        if (type > 0) {
            run.type = static_cast<std::uint16_t>(type);
            run.entry_name = std::string(entry_of(run.found).name());
            run.names = read_directory_data_names(run.kovdir.get(), place_of(run.found));
            return step_end::next;
        }
        if (type == kov_file_unreadable) {
            show_message(read_error_text(run));
            return step_end::fail;
        }
        show_message("Cannot find " + name + ".\n");
        const find_again again = request.answers.not_found(attempt, run.kovdir.get(), run.directory);
        if (again == find_again::leave) { return step_end::leave; }
        if (again == find_again::stop) { return step_end::fail; }
    }
}

// The DOS file that holds the data: the derived name, or the one its
// DOS-name record gives.
step_end open_source(check_out_run& run, const std::string& name) {
    run.plain_name = dos_base_name(name);
    std::string source_name = run.plain_name;
    // Without its record the data may be under a stored name: never guess.
    if (dos_name_lookup(source_name, run.kovdir.get(), run.found.slot, place_of(run.found).name_table_sector()) != 0) {
        show_message(read_error_text(run));
        return step_end::fail;
    }
    run.source_path = run.directory + source_name;
    // Only a file of the directory's own is read, never one a link leads to.
    bool is_link = false;
    run.source.reset(dos_open_unlinked(run.source_path, is_link));
    if (is_link) {
        show_message("File " + run.source_path + " is a symbolic link, not a file of the subsystem.\n");
        return step_end::fail;
    }
    const long size = run.source ? dos_seek(run.source.get(), 0, 2) : -1;
    if (size < 0 || dos_seek(run.source.get(), 0, 0) != 0) {
        show_message("Cannot access \"" + run.source_path + "\".\n");
        return step_end::fail;
    }
    if (size == 0) {
        show_message("The file size is 0!\n");
        return step_end::fail;
    }
    run.source_size = static_cast<std::uint32_t>(size);
    return step_end::next;
}

// A destination that names a stream is taken as it is typed.
bool take_stream(check_out_run& run, const std::string& text) {
    if (!dos_is_stream(text)) { return false; }
    run.stream = true;
    run.dest_path = text;
    return true;
}

// The destination the answer gives: "\r" for the source directory with the
// default name, a stream, or a directory and a file name.
step_end take_destination(check_out_run& run, const check_out_request& request) {
    const std::optional<std::string> given = request.answers.destination(run.plain_name);
    if (!given) { return step_end::leave; }
    if (*given == "\r") {
        run.dest_directory = *given;  // "\r" (copied: a literal here trips a false -O3 warning)
        return step_end::next;
    }
    if (take_stream(run, *given)) { return step_end::next; }
    std::string text = *given;
    if (parse_destination(text, run.dest_directory, run.file_part) != 0) {
        show_message("Invalid pathname.\n" + destination_problem(text));
        return step_end::fail;
    }
    return step_end::next;
}

// The conversion choice and whether the KOV file stays in the subsystem.
step_end decide_conversion(check_out_run& run, const check_out_request& request) {
    const bool text_file = run.type == type_ascii || run.type == type_text;
    const std::optional<check_out_choice> choice = request.answers.conversion(text_file);
    if (!choice) { return step_end::leave; }
    run.convert = text_file && choice->convert ? 1 : 0;
    run.delete_original = choice->delete_original ? 1 : 0;
    // What a stream took cannot be looked at again: the KOV file stays.
    if (run.stream) { run.delete_original = 0; }
    return step_end::next;
}

// Same directory or not, the conversion choice, and the destination name.
step_end decide_destination(check_out_run& run, const check_out_request& request) {
    if (run.stream) { return decide_conversion(run, request); }
    if (run.disc) {
        // A disc has no directory of its own: without a destination directory
        // the file goes into the current one, and a given one is never the source.
        if (run.dest_directory == "\r") { run.dest_directory.clear(); }
    } else if (run.dest_directory.empty() || run.dest_directory == "\r") {
        run.dest_directory = run.directory;
        run.same_directory = true;
    } else {
        const directory_match compared = same_directory(run.directory, run.dest_directory);
        if (compared == directory_match::first_not_entered || compared == directory_match::second_not_entered) {
            const std::string& entered =
                compared == directory_match::first_not_entered ? run.directory : run.dest_directory;
            show_message("Invalid pathname.\nThe directory " + entered + " cannot be entered.\n");
            return step_end::fail;
        }
        if (compared == directory_match::same) {
            run.dest_directory = run.directory;
            run.same_directory = true;
        }
    }
    run.default_name = run.file_part.empty();
    std::string dest_name = run.default_name ? run.plain_name : run.file_part;

    if (const step_end s = decide_conversion(run, request); s != step_end::next) { return s; }
    if (run.convert != 0 && run.default_name) {
        dest_name = dos_text_name(run.plain_name);
        run.default_name = false;
    }
    if (run.default_name && run.convert == 0 && run.type != type_systm) {
        add_suffix_letter(dest_name, run.type);
        run.default_name = false;
    }
    run.dest_path = run.dest_directory + dest_name;
    return step_end::next;
}

// In its own directory an unchanged file leaves the subsystem by a rename.
// When the user keeps the original, a copy is made instead.
bool renames_in_place(const check_out_run& run) {
    return run.same_directory && run.convert == 0 && run.delete_original != 0;
}

// A name of a KOV directory that a check-out never writes or renames to:
// a file the program keeps for its own work there, or in the source
// directory the data file of another entry. True after saying so.
bool refuses_subsystem_name(const check_out_run& run) {
    const std::string name = run.dest_path.substr(path_file_start(run.dest_path));
    const bool subsystem = run.same_directory || dos_exists(run.dest_directory + kov_directory_name);
    if (subsystem && is_reserved_dos_name(name)) {
        show_message("Cannot create " + run.dest_path + ".\nThe program keeps that name for its own work in the KOV "
                     "directory " + run.dest_directory + ". Nothing was changed.\n");
        return true;
    }
    if (!run.same_directory) { return false; }
    if (!run.names.whole) {
        // The entries after an unreadable sector may own the name.
        show_message(read_error_text(run));
        return true;
    }
    if (const entry_data_name* owner = entry_with_data_file(run.names, name, run.found.slot); owner != nullptr) {
        show_message("Cannot create " + run.dest_path + ".\nIt is the data file of KOV file \"" + owner->entry_name +
                     "\". Nothing was changed.\n");
        return true;
    }
    return false;
}

// Opens a stream destination; standard output only where no screen is on it.
step_end open_stream(check_out_run& run, const check_out_request& request) {
    run.destination.reset(dos_open_stream(run.dest_path));
    if (!run.destination) {
        const bool unread = dos_last_error() == dos_error::not_ready;
        show_message("Cannot create " + run.dest_path + ".\n" +
                     (unread ? "No process reads from the FIFO " + run.dest_path + ".\n" : std::string()));
        return step_end::fail;
    }
    run.to_standard_output = dos_is_standard_output(run.destination.get());
    if (run.to_standard_output && request.policy.interactive()) {
        run.destination.reset();
        show_message("Cannot create " + run.dest_path + ".\nStandard output holds the menu's screen.\n");
        return step_end::fail;
    }
    // What the program printed before goes out before the file's bytes.
    output_flush();
    return step_end::next;
}

// Creates the destination exclusively, adding suffix letters while the name
// is taken. An existing file is never overwritten: a taken name with no room
// for another letter is refused.
step_end create_destination(check_out_run& run) {
    run.typed_dest_path = run.dest_path;
    for (;;) {
        if (refuses_subsystem_name(run)) { return step_end::fail; }
        const free_space space = check_free_space(run.dest_directory, run.source_size);
        if (space == free_space::too_little) { return step_end::fail; }
        if (space == free_space::enough) {
            run.destination.reset(dos_create_new(run.dest_path));
            if (run.destination) { return step_end::next; }
            if (dos_last_error() == dos_error::file_exists) {
                const std::size_t start = path_file_start(run.dest_path);
                std::string part = run.dest_path.substr(start);
                if (add_suffix_letter(part, run.type)) {
                    run.dest_path = run.dest_path.substr(0, start) + part;
                    continue;
                }
                show_message("Cannot create " + run.dest_path + ".\nThe file exists and is kept: its name has no "
                             "room for another letter. Nothing was changed.\n");
                return step_end::fail;
            }
        }
        show_message("Cannot create " + run.dest_path + ".\n");
        return step_end::fail;
    }
}

// Converts or copies into the created destination; a failure deletes it.
step_end transfer(check_out_run& run) {
    int result = 0;
    if (run.convert != 0 && run.type == type_ascii) {
        result = ascii_to_dos_text(run.source.get(), run.destination.get(), run.source_size,
                                   entry_of(run.found).length());
    } else if (run.convert != 0) {
        result = text_to_dos_text(run.source.get(), run.destination.get());
    } else {
        result = copy_file(run.source.get(), run.destination.get());
    }
    // The copy and its name are on the medium before anything may remove
    // the KOV file, and before the run reports it done.
    if (result == 0 && dos_commit(run.destination.get()) != 0) { result = -1; }
    if (run.destination.close() != 0) { result = -1; }
    if (run.stream) {
        // A stream is never removed; what it took cannot be taken back.
        if (result != 0) { show_message("Export failed. The output to " + run.dest_path + " is incomplete.\n"); }
        return result == 0 ? step_end::next : step_end::fail;
    }
    if (result == 0 && dos_commit_directory(dos_directory_of(run.dest_path)) != 0) { result = -1; }
    if (result != 0) {
        dos_delete(run.dest_path);
        show_message("Export failed. No new file created.\n");
        return step_end::fail;
    }
    return step_end::next;
}

// Deletes the KOV data file whose entry is purged, and flushes the delete.
// A flush that fails is told apart from a delete that fails: the file is
// gone, but its directory may still hold it after a power cut.
bool delete_kov_file(const check_out_run& run) {
    if (dos_delete(run.source_path) != 0) {
        show_message("KOV file " + run.source_path + " cannot be deleted from the source directory.\n");
        return false;
    }
    if (dos_commit_directory(run.directory) != 0) {
        show_message("KOV file " + run.source_path +
                     " was deleted, but the deletion could not be flushed to the disc holding " + run.directory +
                     ".\n");
        return false;
    }
    return true;
}

// In its own directory the file leaves the subsystem under its new name.
// The new name is made as a second name of the file and flushed, then the
// entry is purged and flushed, and only then does the old name go: at every
// moment, a power cut included, the entry leads to the file or the file has
// its new name. A failure leaves the subsystem as it was.
bool rename_out_of_subsystem(check_out_run& run, bool& exported) {
    run.source.reset();  // closed before it gets its new name
    const auto drop_new_name = [&] {
        dos_set_readonly(run.dest_path, false);
        dos_delete(run.dest_path);
        dos_set_readonly(run.source_path, true);  // one file: the old name is read-only again
    };
    if (dos_link(run.source_path, run.dest_path) != 0) {
        show_message("File " + run.source_path + " cannot be renamed to " + run.dest_path + ".\n");
        return false;
    }
    if (dos_commit_directory(run.directory) != 0) {
        drop_new_name();
        show_message("File " + run.source_path + " cannot be renamed to " + run.dest_path + ".\n");
        return false;
    }
    const int purged = purge_entry(run.kovdir.get(), run.found);
    if (purged == purge_record_left) {
        show_message("Cannot update " + run.directory_file.path + ".\n");
        exported = true;  // the entry is purged: the file is out of the subsystem
        return false;
    }
    if (purged != 0) {
        show_message("The source KOV file name cannot be deleted from " + run.directory_file.path + ".\n");
        drop_new_name();
        return false;
    }
    exported = true;
    dos_set_readonly(run.dest_path, false);
    return delete_kov_file(run);
}

// Purges the entry and takes the source out of the subsystem: renamed to
// the destination, left where it is (a SYSTM file under its own name), or
// deleted after its copy. Returns whether this ended without a message;
// `exported` becomes true when the rename made the exported file.
bool leave_subsystem(check_out_run& run, bool& exported) {
    if (run.disc) {
        // The file's sectors stay on the disc, as purged files' do.
        if (!purge_disc_entry(*run.disc, run.found.slot)) {
            show_message("The source KOV file name cannot be deleted from " + disc_source_name(*run.disc) + ".\n");
            return false;
        }
        return true;
    }
    if (renames_in_place(run) && !run.default_name) { return rename_out_of_subsystem(run, exported); }
    const int purged = purge_entry(run.kovdir.get(), run.found);
    if (purged != 0 && purged != purge_record_left) {
        show_message("The source KOV file name cannot be deleted from " + run.directory_file.path + ".\n");
        return false;
    }
    // The entry is gone either way: the source leaves the subsystem.
    if (purged == purge_record_left) { show_message("Cannot update " + run.directory_file.path + ".\n"); }
    run.source.reset();  // closed before it is renamed or deleted
    const bool writable = dos_set_readonly(run.source_path, false) == 0;
    if (renames_in_place(run)) {  // a SYSTM file under its own name: it stays
        exported = true;
        return purged == 0;
    }
    if (!writable) {
        show_message("KOV file " + run.source_path + " cannot be deleted from the source directory.\n");
        return false;
    }
    return delete_kov_file(run) && purged == 0;
}

// The destination opened: a stream, or a new file; a rename in place opens
// none, but its new name is checked.
step_end open_destination(check_out_run& run, const check_out_request& request) {
    if (run.stream) { return open_stream(run, request); }
    if (renames_in_place(run)) {
        return !run.default_name && refuses_subsystem_name(run) ? step_end::fail : step_end::next;
    }
    if (const step_end s = create_destination(run); s != step_end::next) { return s; }
    if (request.policy.batch && run.dest_path != run.typed_dest_path) {
        show_message(run.typed_dest_path + " exists and is kept: the file written is " + run.dest_path + ".\n");
    }
    return step_end::next;
}

// Where the KOV file is after a stream took it, or after a converted ASCII file.
void show_where_it_is(const check_out_run& run, bool last_step_ok) {
    if (run.stream) {
        console_write("\"" + run.entry_name + "\" remains in the KOV file subsystem.\n");
    } else if (last_step_ok && run.convert != 0 && run.type == type_ascii) {
        console_write("The KOV ASCII file " + run.entry_name + " has been copied to the DOS text file " +
                      run.dest_path + ".\n");
        console_write(run.delete_original != 0
                          ? "\"" + run.entry_name + "\" has been purged from the KOV file subsystem.\n"
                          : "\"" + run.entry_name + "\" remains in the KOV file subsystem.\n");
    }
}

operation_end end_of(step_end s) { return s == step_end::leave ? operation_end::left : operation_end::failed; }

}  // namespace

check_out_answers given_check_out_answers(const std::string& kov_name, const std::string& destination,
                                          bool convert_text, bool delete_source) {
    check_out_answers answers;
    answers.kov_name = [kov_name] { return std::optional<std::string>(kov_name); };
    // not_found as it is: a name given once ends the run when it is not there.
    answers.destination = [destination](const std::string&) { return std::optional<std::string>(destination); };
    answers.conversion = [convert_text, delete_source](bool) {
        return std::optional<check_out_choice>(check_out_choice{convert_text, delete_source});
    };
    return answers;
}

operation_end check_out_file(const check_out_request& request) {
    check_out_run run;
    std::string name;  // the typed name, cut and padded to 10
    if (request.disc) {
        if (const step_end s = open_disc(run, request); s != step_end::next) { return end_of(s); }
        if (const step_end s = find_on_disc(run, request, name); s != step_end::next) { return end_of(s); }
        if (const step_end s = read_disc_source(run, name); s != step_end::next) { return end_of(s); }
    } else {
        if (const step_end s = open_subsystem(run, request); s != step_end::next) { return end_of(s); }
        if (const step_end s = find_named_file(run, request, name); s != step_end::next) { return end_of(s); }
        if (const step_end s = open_source(run, name); s != step_end::next) { return end_of(s); }
    }
    if (const step_end s = take_destination(run, request); s != step_end::next) { return end_of(s); }
    if (const step_end s = decide_destination(run, request); s != step_end::next) { return end_of(s); }
    // A disc that cannot be written is refused before anything is: the
    // purge would fail after the file was exported.
    if (run.disc && run.delete_original != 0) {
        if (const std::string refusal = disc_purge_refusal(*run.disc); !refusal.empty()) {
            show_message(refusal);
            return operation_end::failed;
        }
    }
    if (const step_end s = open_destination(run, request); s != step_end::next) { return end_of(s); }
    // Standard output carries the file: the progress lines stay off it.
    const bool shows_progress = request.policy.shows_progress() && !run.to_standard_output;

    if (request.before_progress) { request.before_progress(); }
    if (shows_progress) {
        console_write("Exporting KOV file: \"" + run.entry_name + "\"\nDestination DOS file: " + run.dest_path + "\n");
        show_statistics(run.found, run.source.get());
    }

    bool exported = false;  // an exported file exists when the check-out ends
    if (run.destination) {
        if (transfer(run) != step_end::next) { return operation_end::failed; }
        exported = true;
    }
    const bool last_step_ok = run.delete_original == 0 || leave_subsystem(run, exported);

    if (shows_progress) { show_where_it_is(run, last_step_ok); }
    // A check-out that leaves no exported file behind has failed, whatever
    // else it did; so has one that could not take the file out of the
    // subsystem as asked (its message was shown).
    if (!exported || !last_step_ok) { return operation_end::failed; }
    if (shows_progress) { console_write("\nCheck out completed.\n"); }
    return operation_end::done;
}

}  // namespace kov
