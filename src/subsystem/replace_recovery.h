// Replacing a KOV file's data and entry so that, stopped or failing at any
// point, the directory ends with the old entry and the old data or the new
// entry and the new data.
//
// The data file and KOVYUF.DIR are two files, so no single step changes
// both. The steps are recorded first in a replace record (KOVYUF.$$R) beside
// KOVYUF.DIR: the new data is made under a work name; the record then takes
// the new entry; the old data gets a second name (its recovery name); the
// new data takes the data file's place; the entry is written; the recovery
// name, the work name and the record go. Until the entry is written the old
// data is kept. A run that finds a record puts the directory back to one of
// the two states: forward when the entry was written, else back.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/dos/dos.h"

namespace kov {

inline constexpr const char* replace_record_name = "KOVYUF.$$R";

struct replace_plan {
    std::string directory;        // ends with "\" or ":"
    std::uint32_t slot = 0;       // 0-based slot of the entry replaced
    std::string data_name;        // the KOV file's DOS file
    std::string work_name;        // where the new data is made
    std::string old_name;         // the old data's name until the entry is written
    // A source file in the subsystem's own directory that is itself the new
    // data (moved, not copied): it gets the work name as a second name when
    // it is complete, and loses its own name once the entry is written.
    std::string source_name;
};

// The name that keeps the old data of `dos_name`: its name before the first
// "." with the extension "$$O", which no KOV name derives.
std::string replacement_old_name(std::string_view dos_name);

// Records the plan before the work file is made. 0, or -1 (the record
// cannot be made; nothing was changed).
int replace_begin(const replace_plan& plan);

// The new data is complete (and on the medium) under the work name: records
// the new entry, puts the data in place and writes the entry at the plan's
// slot of `directory_file` (with its plain DOS-name record; the start
// addresses after a grown file are renumbered). 0; or -1 when a step failed,
// after the directory was put back to the old state (or, once the entry was
// written, forward to the new one) as far as the failure allows; a record
// that remains is finished by the next run.
int replace_commit(dos_handle directory_file, const replace_plan& plan,
                   std::span<const std::uint8_t, 32> new_entry);

// Ends a replacement that will not be committed (its data could not be
// made): the work file goes. 0 or -1.
int replace_abandon(dos_handle directory_file, const std::string& directory);

// Finds the replace record of an interrupted run in `directory` and puts the
// directory back to a consistent state. 0 (also when there was nothing to
// do), or -1 when that could not be done (the record stays).
int replace_recover(const std::string& directory);

// Renumbers the start addresses of the slots from first_slot on,
// contiguously from first_start, up to the end marker. 0 or -1.
int kov_shift_starts(dos_handle directory_file, std::uint32_t dir_start, std::uint32_t dir_length,
                     std::uint32_t first_slot, std::uint32_t first_start);

}  // namespace kov
