// Damaged DOS-name records: a stored name is only ever the entry's own file.
#include "subsystem/name_records.h"

#include <array>
#include <unordered_map>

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
    std::array<std::uint8_t, directory_sector_size> sector{};
    dos_name_table_view view;
    const std::uint32_t table = place.name_table_sector();
    directory_walk walk(file, place, sector);
    const walk_end end = walk.each_entry([&](const yuf_dir_entry& entry, std::uint32_t slot) {
        if (entry.type() == type_purged) { return true; }
        entry_data_name item;
        item.slot = slot;
        item.entry_name = std::string(entry.name());
        item.dos_name = dos_base_name(entry.name());
        dos_name_record record{};
        const record_read read = read_name_record(file, table, slot, view, record);
        if (read == record_read::failed) { return false; }
        if (read == record_read::whole) {
            std::string stored = stored_name_of(item.dos_name, record, slot);
            if (!stored.empty() && stored != item.dos_name) {
                if (!is_reserved_dos_name(stored)) { item.dos_name = stored; }
                item.stored = std::move(stored);
            }
        }
        names.entries.push_back(std::move(item));
        return true;
    });
    names.whole = end == walk_end::ended;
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
    // Each data file and the first entry it belongs to; a second entry of
    // the same file is found through the first.
    std::unordered_multimap<std::string, const entry_data_name*> files;
    for (const entry_data_name& entry : names.entries) { files.emplace(compared_form(entry.dos_name), &entry); }
    std::vector<damaged_record> damaged;
    for (const entry_data_name& entry : names.entries) {
        if (entry.stored.empty()) { continue; }
        if (is_reserved_dos_name(entry.stored)) {
            damaged.push_back({entry.slot, entry.entry_name, entry.stored, {}});
            continue;
        }
        const auto [first, last] = files.equal_range(compared_form(entry.stored));
        for (auto it = first; it != last; ++it) {
            if (it->second->slot == entry.slot) { continue; }
            damaged.push_back({entry.slot, entry.entry_name, entry.stored, it->second->entry_name});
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
