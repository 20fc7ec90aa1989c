// Damaged DOS-name records: a stored name is only ever the entry's own file.
#include "subsystem/name_records.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "subsystem/dos_names.h"
#include "ui/screen.h"
#include "ui/text.h"

namespace kov {

namespace {

// A name as DOS compares it: upper case, without the blanks that pad it.
std::string compared_form(std::string_view name) {
    std::string form(name);
    upcase(form);
    while (!form.empty() && form.back() == ' ') { form.pop_back(); }
    return form;
}

}  // namespace

directory_data_names read_directory_data_names(dos_handle file, directory_place place) {
    directory_data_names names;
    // The walk reads the directory sector by sector up to its end marker;
    // the records of the slots it met follow in one read.
    std::array<std::uint8_t, directory_sector_size> sector{};
    directory_walk walk(file, place, sector);
    std::uint32_t slots = 0;
    const walk_end end = walk.each_entry([&](const yuf_dir_entry& entry, std::uint32_t slot) {
        slots = slot + 1;
        if (entry.type() == type_purged) { return true; }
        names.entries.push_back({slot, std::string(entry.name()), dos_base_name(entry.name()), {}});
        return true;
    });
    if (end != walk_end::ended) { names.whole = false; }
    if (names.entries.empty()) { return names; }

    const long first = name_record_offset(place.name_table_sector(), 0);
    std::vector<std::uint8_t> table(std::size_t{slots} * name_record_size);
    const long got = dos_seek(file, first, 0) == first ? dos_read(file, table) : -1;
    if (got < 0) {
        names.whole = false;
        return names;
    }
    for (entry_data_name& item : names.entries) {
        const std::size_t at = std::size_t{item.slot} * name_record_size;
        // A table that ends before the record stores no name; one cut inside
        // the record cannot be read.
        if (at >= static_cast<std::size_t>(got)) { break; }
        if (at + name_record_size > static_cast<std::size_t>(got)) {
            names.whole = false;
            break;
        }
        dos_name_record record{};
        std::copy_n(table.begin() + static_cast<std::ptrdiff_t>(at), record.size(), record.begin());
        std::string stored = stored_name_of(item.dos_name, record, item.slot);
        if (!stored.empty() && stored != item.dos_name) {
            if (!is_reserved_dos_name(stored)) { item.dos_name = stored; }
            item.stored = std::move(stored);
        }
    }
    return names;
}

const entry_data_name* entry_with_data_file(const directory_data_names& names, std::string_view dos_name,
                                            std::int64_t except) {
    const std::string wanted = compared_form(dos_name);
    for (const entry_data_name& entry : names.entries) {
        if (std::int64_t{entry.slot} != except && compared_form(entry.dos_name) == wanted) { return &entry; }
    }
    return nullptr;
}

std::vector<damaged_record> damaged_records(const directory_data_names& names) {
    // Every live entry under the data file it leads to, as DOS compares
    // names, in slot order: the first other entry is the one named.
    std::unordered_map<std::string, std::vector<const entry_data_name*>> files;
    for (const entry_data_name& entry : names.entries) { files[compared_form(entry.dos_name)].push_back(&entry); }
    std::vector<damaged_record> damaged;
    for (const entry_data_name& entry : names.entries) {
        if (entry.stored.empty()) { continue; }
        if (is_reserved_dos_name(entry.stored)) {
            damaged.push_back({entry.slot, entry.entry_name, entry.stored, {}});
            continue;
        }
        const auto found = files.find(compared_form(entry.stored));
        if (found == files.end()) { continue; }
        for (const entry_data_name* other : found->second) {
            if (other->slot == entry.slot) { continue; }
            damaged.push_back({entry.slot, entry.entry_name, entry.stored, other->entry_name});
            break;
        }
    }
    return damaged;
}

std::string damaged_record_text(const damaged_record& record, std::string_view directory_file_path) {
    const std::string whose = record.owner.empty() ? std::string("a file the program keeps for its own work")
                                                   : "the data file of KOV file \"" + record.owner + "\"";
    return "The DOS-name record of KOV file \"" + record.entry_name + "\" in " + std::string(directory_file_path) +
           " is damaged: it names " + record.stored + ", " + whose + ".\n";
}

int refuse_damaged_records(const std::string& directory) {
    const std::string path = directory + kov_directory_name;
    const dos_file file(dos_open(path, open_mode::read));
    if (!file) { return 0; }
    const std::optional<directory_place> place = read_directory_place(file.get());
    if (!place) { return 0; }
    const std::vector<damaged_record> damaged = damaged_records(read_directory_data_names(file.get(), *place));
    if (damaged.empty()) { return 0; }
    show_message(damaged_record_text(damaged.front(), path) + "Nothing was changed.\n");
    return -1;
}

}  // namespace kov
