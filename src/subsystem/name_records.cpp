// Damaged DOS-name records: a stored name is only ever the entry's own file.
#include "subsystem/name_records.h"

#include <algorithm>
#include <span>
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
    // The directory and its name table are read in one piece, as far as the
    // file holds them: one read for every check of a run, not two per sector.
    const std::uint32_t table = place.name_table_sector();
    const std::uint64_t table_bytes = std::uint64_t{place.slots()} * name_record_size;
    const long first = directory_sector_offset(place.start);
    const long size = dos_seek(file, 0, 2);
    const std::uint64_t wanted = static_cast<std::uint64_t>(directory_sector_offset(table)) + table_bytes;
    if (size < 0 || dos_seek(file, first, 0) != first) {
        names.whole = false;
        return names;
    }
    const std::uint64_t end = std::min<std::uint64_t>(wanted, static_cast<std::uint64_t>(std::max(size, first)));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(end - static_cast<std::uint64_t>(first)));
    if (dos_read(file, bytes) != static_cast<long>(bytes.size())) {
        names.whole = false;
        return names;
    }
    const auto at = [&](long offset) { return static_cast<std::size_t>(offset - first); };
    for (std::uint32_t slot = 0; slot < place.slots(); ++slot) {
        const std::size_t entry_at_byte = at(place.slot_offset(slot));
        if (entry_at_byte + dir_entry_size > bytes.size()) {
            names.whole = false;  // the file ends inside its directory
            return names;
        }
        const yuf_dir_entry entry{std::span<std::uint8_t, dir_entry_size>(bytes.data() + entry_at_byte, dir_entry_size)};
        if (entry.type() == type_end) { break; }
        if (entry.type() == type_purged) { continue; }
        entry_data_name item;
        item.slot = slot;
        item.entry_name = std::string(entry.name());
        item.dos_name = dos_base_name(entry.name());
        // A table that ends before the record stores no name; one cut inside
        // the record cannot be read.
        const std::size_t record_at = at(name_record_offset(table, slot));
        if (record_at < bytes.size() && record_at + name_record_size > bytes.size()) {
            names.whole = false;
            return names;
        }
        if (record_at < bytes.size()) {
            dos_name_record record{};
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(record_at), record.size(), record.begin());
            std::string stored = stored_name_of(item.dos_name, record, slot);
            if (!stored.empty() && stored != item.dos_name) {
                if (!is_reserved_dos_name(stored)) { item.dos_name = stored; }
                item.stored = std::move(stored);
            }
        }
        names.entries.push_back(std::move(item));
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
