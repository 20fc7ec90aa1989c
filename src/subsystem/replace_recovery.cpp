// The replace record and the way back to a consistent directory.
//
// Record layout (big-endian numbers): magic (8 bytes), slot (4), 4 spare
// bytes, the data, work, old and source names (64 bytes each, NUL-padded;
// the source name empty unless the source is moved), then the block written when the new data is complete: the
// new entry (32), the old length in sectors (4) and the stage (1).
// Stage 1: the new data is being made, the old state stands. Stage 2: the
// new data is complete; the entry decides. Stage 3: being put back to the
// old state, only leftovers remain.
#include "subsystem/replace_recovery.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "subsystem/directory_file.h"
#include "subsystem/dos_names.h"
#include "volume/yuf_volume.h"

namespace kov {

namespace {

constexpr std::string_view record_magic = "KOVREPL1";
constexpr std::size_t name_field = 64;
constexpr std::size_t slot_at = 8;
constexpr std::size_t names_at = 16;
constexpr int name_fields = 4;
constexpr std::size_t commit_at = names_at + name_fields * name_field;
constexpr std::size_t old_length_at = commit_at + dir_entry_size;
constexpr std::size_t stage_at = old_length_at + 4;
constexpr std::size_t record_size = stage_at + 1;
using record_bytes = std::array<std::uint8_t, record_size>;

constexpr std::uint8_t stage_making = 1;
constexpr std::uint8_t stage_complete = 2;
constexpr std::uint8_t stage_undoing = 3;

struct label_geometry {
    std::uint32_t dir_start = 0;
    std::uint32_t dir_length = 0;
};

bool read_at(dos_handle file, long position, std::span<std::uint8_t> bytes) {
    return dos_seek(file, position, 0) == position && dos_read(file, bytes) == static_cast<long>(bytes.size());
}

bool write_at(dos_handle file, long position, std::span<const std::uint8_t> bytes) {
    return dos_seek(file, position, 0) == position && dos_write(file, bytes) == static_cast<long>(bytes.size());
}

bool read_geometry(dos_handle directory_file, label_geometry& geometry) {
    const std::optional<directory_place> place = read_directory_place(directory_file);
    if (!place) { return false; }
    geometry.dir_start = place->start;
    geometry.dir_length = place->length;
    return true;
}

std::string record_path(const std::string& directory) { return directory + replace_record_name; }

void put_name(record_bytes& record, int field, const std::string& name) {
    const std::size_t at = names_at + static_cast<std::size_t>(field) * name_field;
    std::memcpy(record.data() + at, name.data(), name.size());
}

std::string get_name(const record_bytes& record, int field) {
    const std::size_t offset = names_at + static_cast<std::size_t>(field) * name_field;
    const auto* at = reinterpret_cast<const char*>(record.data() + offset);
    return {at, ::strnlen(at, name_field)};
}

// Deletes a file whatever its read-only attribute; true when it is gone.
bool remove_file(const std::string& path) {
    if (!dos_exists(path)) { return true; }
    dos_set_readonly(path, false);
    return dos_delete(path) == 0;
}

// Puts `from` in the place of `to`, which may be read-only or missing.
bool put_in_place(const std::string& from, const std::string& to) {
    const int was_readonly = dos_get_readonly(to);
    if (was_readonly == 1) { dos_set_readonly(to, false); }
    if (dos_replace(from, to) == 0) { return true; }
    if (was_readonly == 1) { dos_set_readonly(to, true); }
    return false;
}

// The recorded replacement, read back.
struct recorded {
    replace_plan plan;
    std::uint8_t stage = 0;
    std::array<std::uint8_t, dir_entry_size> new_entry{};
    std::uint32_t old_length = 0;
    std::string record;  // its path
    std::string data() const { return plan.directory + plan.data_name; }
    std::string work() const { return plan.directory + plan.work_name; }
    std::string old() const { return plan.directory + plan.old_name; }
    std::string source() const { return plan.directory + plan.source_name; }
};

// The leftovers go once the data file holds what the entry describes; a
// moved source loses its own name once the entry leads to its data.
int clean_up(const recorded& r, bool moved) {
    if (!remove_file(r.work())) { return -1; }
    if (!remove_file(r.old())) { return -1; }
    if (moved && !r.plan.source_name.empty() && !remove_file(r.source())) { return -1; }
    if (dos_exists(r.data())) { dos_set_readonly(r.data(), true); }
    // The removals last too: a finished replacement leaves no leftovers.
    return dos_delete(r.record) == 0 && dos_commit_directory(r.plan.directory) == 0 ? 0 : -1;
}

// The entry was not written: the old data goes back into place.
int undo(const recorded& r) {
    const bool data_there = dos_exists(r.data());
    const bool old_there = dos_exists(r.old());
    if (dos_exists(r.work())) {
        // The new data never took the place; the data file, when there, is
        // the old data under its second name.
        if (old_there && !data_there && !put_in_place(r.old(), r.data())) { return -1; }
    } else {
        // The new data is in place: it goes back to the work name first, so
        // that the record keeps telling the truth if this is stopped too.
        if (data_there && dos_rename(r.data(), r.work()) != 0) { return -1; }
        if (old_there && !put_in_place(r.old(), r.data())) { return -1; }
    }
    dos_file record(dos_open(r.record, open_mode::read_write));
    const std::array<std::uint8_t, 1> stage{stage_undoing};
    if (!record || !write_at(record.get(), static_cast<long>(stage_at), stage) || dos_commit(record.get()) != 0) {
        return -1;
    }
    record.close();
    return clean_up(r, false);
}

// The entry was written: the rest of the replacement is finished.
int finish(dos_handle directory_file, const label_geometry& geometry, const recorded& r) {
    if (dos_exists(r.work()) && !put_in_place(r.work(), r.data())) { return -1; }
    dos_name_record name{};
    std::memcpy(name.data(), r.plan.data_name.data(), std::min<std::size_t>(r.plan.data_name.size(), 15));
    if (dos_name_store(name, directory_file, r.plan.slot, geometry.dir_start + geometry.dir_length) != 0) {
        return -1;
    }
    std::array<std::uint8_t, dir_entry_size> bytes = r.new_entry;
    const yuf_dir_entry entry{bytes};
    if (r.old_length < entry.length() &&
        kov_shift_starts(directory_file, geometry.dir_start, geometry.dir_length, r.plan.slot + 1,
                         entry.start() + entry.length()) != 0) {
        return -1;
    }
    if (dos_commit(directory_file) != 0) { return -1; }
    return clean_up(r, true);
}

enum class record_read { none, read, unreadable };

// Reads the record. A record too short to be whole was stopped while being
// written: nothing else had been done (stage 0). One that cannot be read
// tells nothing, and nothing may be done by it.
record_read read_record(const std::string& directory, recorded& r) {
    r.record = record_path(directory);
    if (!dos_exists(r.record)) { return record_read::none; }
    record_bytes bytes{};
    dos_file file(dos_open(r.record, open_mode::read));
    if (!file || dos_seek(file.get(), 0, 0) != 0) { return record_read::unreadable; }
    const long got = dos_read(file.get(), bytes);
    if (got < 0) { return record_read::unreadable; }
    if (got != static_cast<long>(bytes.size()) ||
        std::string_view(reinterpret_cast<const char*>(bytes.data()), record_magic.size()) != record_magic) {
        r.stage = 0;
        return record_read::read;
    }
    r.plan.directory = directory;
    r.plan.slot = get_be32(std::span(bytes).subspan<slot_at, 4>());
    r.plan.data_name = get_name(bytes, 0);
    r.plan.work_name = get_name(bytes, 1);
    r.plan.old_name = get_name(bytes, 2);
    r.plan.source_name = get_name(bytes, 3);
    std::copy_n(bytes.begin() + commit_at, dir_entry_size, r.new_entry.begin());
    r.old_length = get_be32(std::span(bytes).subspan<old_length_at, 4>());
    r.stage = bytes[stage_at];
    return record_read::read;
}

enum class entry_state { unknown, old, written };

// Settles a recorded replacement, if any. `directory_file` is the open
// KOVYUF.DIR of `directory`. The run that wrote the record knows whether it
// wrote the entry; a later run reads it.
int settle(dos_handle directory_file, const std::string& directory, entry_state entry = entry_state::unknown,
           const label_geometry* known = nullptr) {
    recorded r;
    const record_read found = read_record(directory, r);
    if (found == record_read::none) { return 0; }
    if (found == record_read::unreadable) { return -1; }
    if (r.stage == 0) { return dos_delete(r.record) == 0 ? 0 : -1; }
    if (r.stage != stage_complete) { return clean_up(r, false); }
    if (entry == entry_state::old) { return undo(r); }
    label_geometry geometry;
    if (known != nullptr) {
        geometry = *known;
    } else if (!read_geometry(directory_file, geometry)) {
        return -1;
    }
    if (entry == entry_state::unknown) {
        std::array<std::uint8_t, dir_entry_size> now{};
        if (!read_at(directory_file, directory_slot_offset(geometry.dir_start, r.plan.slot), now)) { return -1; }
        if (now != r.new_entry) { return undo(r); }
    }
    return finish(directory_file, geometry, r);
}

}  // namespace

std::string replacement_old_name(std::string_view dos_name) {
    return std::string(dos_name.substr(0, dos_name.find('.'))) + ".$$O";
}

int replace_begin(const replace_plan& plan) {
    for (const std::string* name : {&plan.data_name, &plan.work_name, &plan.old_name}) {
        if (name->empty() || name->size() >= name_field) { return -1; }
    }
    if (plan.source_name.size() >= name_field) { return -1; }
    // An old-data name without a record is no run's: it would block the link.
    if (!remove_file(plan.directory + plan.old_name)) { return -1; }
    record_bytes bytes{};
    std::copy(record_magic.begin(), record_magic.end(), bytes.begin());
    put_be32(std::span(bytes).subspan<slot_at, 4>(), plan.slot);
    put_name(bytes, 0, plan.data_name);
    put_name(bytes, 1, plan.work_name);
    put_name(bytes, 2, plan.old_name);
    put_name(bytes, 3, plan.source_name);
    bytes[stage_at] = stage_making;
    const std::string path = record_path(plan.directory);
    dos_file record(dos_create_new(path));
    if (!record) { return -1; }
    const bool written = write_at(record.get(), 0, bytes) && dos_commit(record.get()) == 0;
    // The record's name is on the medium before any file is moved.
    if (record.close() != 0 || !written || dos_commit_directory(plan.directory) != 0) {
        dos_delete(path);
        return -1;
    }
    return 0;
}

int replace_commit(dos_handle directory_file, const replace_plan& plan,
                   std::span<const std::uint8_t, 32> new_entry) {
    label_geometry geometry;
    std::array<std::uint8_t, dir_entry_size> old_entry{};
    bool done = read_geometry(directory_file, geometry) &&
                read_at(directory_file, directory_slot_offset(geometry.dir_start, plan.slot), old_entry);
    // A moved source becomes the work file as a second name, so that going
    // back never has to rename it.
    const std::string work = plan.directory + plan.work_name;
    if (done && !plan.source_name.empty()) {
        done = remove_file(work) && dos_link(plan.directory + plan.source_name, work) == 0;
    }
    // The new entry goes into the record, with the stage, in one write.
    if (done) {
        std::array<std::uint8_t, stage_at + 1 - commit_at> block{};
        std::copy(new_entry.begin(), new_entry.end(), block.begin());
        const yuf_dir_entry old{old_entry};
        put_be32(std::span(block).subspan<dir_entry_size, 4>(), old.length());
        block.back() = stage_complete;
        dos_file record(dos_open(record_path(plan.directory), open_mode::read_write));
        done = record && write_at(record.get(), static_cast<long>(commit_at), block) && dos_commit(record.get()) == 0 &&
               record.close() == 0;
    }
    const std::string data = plan.directory + plan.data_name;
    if (done && dos_exists(data)) { done = dos_link(data, plan.directory + plan.old_name) == 0; }
    done = done && put_in_place(work, data);
    const bool written = done && write_at(directory_file, directory_slot_offset(geometry.dir_start, plan.slot), new_entry);
    done = written && dos_commit(directory_file) == 0;
    // Forward when the entry is written, back otherwise.
    const int settled =
        settle(directory_file, plan.directory, written ? entry_state::written : entry_state::old, &geometry);
    return done && settled == 0 ? 0 : -1;
}

int replace_abandon(dos_handle directory_file, const std::string& directory) {
    return settle(directory_file, directory, entry_state::old);
}

int replace_recover(const std::string& directory) {
    if (!dos_exists(record_path(directory))) { return 0; }
    const std::string path = directory + "KOVYUF.DIR";
    const int was_readonly = dos_get_readonly(path);
    if (was_readonly == 1) { dos_set_readonly(path, false); }
    int result = -1;
    {
        dos_file file(dos_open(path, open_mode::read_write));
        if (file) { result = settle(file.get(), directory); }
    }
    if (was_readonly == 1) { dos_set_readonly(path, true); }
    return result;
}

int kov_shift_starts(dos_handle directory_file, std::uint32_t dir_start, std::uint32_t dir_length,
                     std::uint32_t first_slot, std::uint32_t first_start) {
    const std::uint32_t slots = dir_length * static_cast<std::uint32_t>(entries_per_sector);
    for (std::uint32_t slot = first_slot; slot < slots; ++slot) {
        const long position = directory_slot_offset(dir_start, slot);
        std::array<std::uint8_t, dir_entry_size> bytes{};
        if (!read_at(directory_file, position, bytes)) { return -1; }
        yuf_dir_entry e{bytes};
        if (e.type() == type_end) { return 0; }
        // Purged slots are renumbered too: their length is part of the run.
        e.set_start(first_start);
        first_start += e.length();
        if (!write_at(directory_file, position, bytes)) { return -1; }
    }
    return 0;
}

}  // namespace kov
