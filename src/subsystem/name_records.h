// The data files of a KOV directory's live entries as their DOS-name records
// lead to them, and the records that would lead an entry to a file that is
// not its own: one of the program's own files, or another entry's data.
// Such a record is damaged; no operation uses a directory that holds one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "subsystem/directory_file.h"

namespace kov {

struct entry_data_name {
    std::uint32_t slot = 0;
    std::string entry_name;  // the entry's 10 name bytes
    std::string dos_name;    // its data file, as dos_name_lookup finds it
    // The name its record gives when that is not the derived name (a
    // reserved name included, which the lookup never takes); empty: none.
    std::string stored;
};

struct directory_data_names {
    std::vector<entry_data_name> entries;  // the live entries, in slot order
    bool whole = true;  // false: a sector or record could not be read, the entries after it are missing
};

// One walk over the directory and its DOS-name table.
directory_data_names read_directory_data_names(dos_handle file, directory_place place);

// The live entry (other than the one in slot `except`) whose data file is
// `dos_name`, compared as DOS compares names (case and trailing blanks do
// not count); nullptr when there is none.
const entry_data_name* entry_with_data_file(const directory_data_names& names, std::string_view dos_name,
                                            std::int64_t except = -1);

struct damaged_record {
    std::uint32_t slot = 0;
    std::string entry_name;
    std::string stored;  // what the record names
    std::string owner;   // the entry whose data file that is; empty: a file of the program's own
};

std::vector<damaged_record> damaged_records(const directory_data_names& names);

// "The DOS-name record of KOV file "<entry>" in <path> is damaged: it names
// <name>, <whose>." with a line break.
std::string damaged_record_text(const damaged_record& record, std::string_view directory_file_path);

// The check every operation on a KOV directory makes before it reads or
// changes anything: the first damaged record of `directory`'s KOVYUF.DIR is
// shown with "Nothing was changed." and -1 returned. 0 when none is there,
// and also when the file is missing or cannot be read: the operation's own
// reading says so in its words.
int refuse_damaged_records(const std::string& directory);

}  // namespace kov
