// Routines the three whole-volume copies share: the opening of a source KOV file and the padded reading of it, the creation
// of a destination DOS file in a KOV directory (with the renaming of a taken name), and how a walk over a directory ended (a step_end).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"
#include "subsystem/dos_names.h"
#include "subsystem/kov_directory.h"
#include "subsystem/scratch_text.h"
#include "subsystem/step_end.h"
#include "ui/output_policy.h"

namespace kov {

// The plain DOS-name record of a name: the name, NUL padding, flag 0.
dos_name_record plain_name_record(std::string_view name);

// The transfer unit: copy_buffer_size rounded down to whole 256-byte sectors.
std::size_t copy_chunk_bytes();

// The DOS file of a source KOV entry, open for reading.
struct kov_source_file {
    std::string path;  // the source directory + its DOS name
    dos_file file;
    std::uint64_t bytes = 0;  // its size when it was opened
};

// Where a source entry's DOS file is looked for: the source directory, its
// KOVYUF.DIR `directory` with the DOS-name table from `table_sector` (read
// through `names`), and the entry in slot `slot`.
struct kov_source_place {
    const std::string& source_dir;
    dos_handle directory;
    std::uint32_t table_sector;
    dos_name_table_view& names;
};

// What looking for a source entry's DOS file found.
enum class source_look {
    opened,         // open, and long enough for its entry
    missing,        // no such file: it is skipped
    link,           // a symbolic link, not a file of the subsystem: skipped
    too_short,      // shorter than its entry by more than its last sector: skipped
    lookup_failed,  // its DOS-name record cannot be read
    open_failed,    // it cannot be opened
    size_failed,    // its size cannot be found
};

// Whether a data file of `bytes` is too short for an entry of `length`
// sectors: the 0xFF padding of a copy stands in for the rest of its last
// sector only. A file that lacks more than that is damaged, or its entry
// claims a length the file never had; copied, it would be filled out with
// 0xFF to whatever the entry claims (up to 1 TiB).
bool data_file_too_short(std::uint64_t bytes, std::uint32_t length);

// Looks for and opens the DOS file of the source entry named `kov_name`, of
// `length` sectors, in slot `slot`; shows nothing. Only a file of the
// directory's own is opened, never one a symbolic link leads to. Without its
// record the file may be under a stored name: it is neither opened under a
// guessed name nor reported missing.
source_look look_for_kov_source(const kov_source_place& place, std::uint32_t slot, std::string_view kov_name,
                                std::uint32_t length, kov_source_file& source);
// The message of what look_for_kov_source found (none for opened): the
// skipped ones go on with the next file; `lookup_failed` is the message
// when the record cannot be read.
void show_source_look(source_look look, const kov_source_file& source, std::uint32_t length,
                      std::string_view lookup_failed);

// look_for_kov_source with its message: 0 opened; 1 skip it (missing, a
// link, too short); -1 it cannot be opened, or its record or size cannot be
// read.
int open_kov_source(const kov_source_place& place, std::uint32_t slot, std::string_view kov_name,
                    std::uint32_t length, std::string_view lookup_failed, kov_source_file& source);
// The value open_kov_source returns for what was found.
int source_look_result(source_look look);

// Reads up to buffer.size() bytes of the source into the buffer; what the
// source no longer has (from the first short read on: `exhausted`) is 0xFF.
// The bytes read, or -1 on a read error.
long read_padded(dos_handle source, bool& exhausted, std::span<std::uint8_t> buffer);

// A DOS file being written into a KOV directory.
struct kov_destination {
    std::string path;        // dest_dir + its DOS name
    dos_file file;
    dos_name_record record;  // to be stored at the directory's append slot
    bool made_read_only = false;  // created with the attribute it ends with
};

// Creates the DOS file of a KOV file of `length` sectors under `base` in
// dest_dir: exclusively, or, when the name is taken, under the name that
// dos_unique_name gives the append slot of `dir` (with its message). When
// `denied_is_taken`, a creation refused with access denied counts as a taken
// name too. 0, or -1 after the message was shown.
int create_kov_destination(const kov_directory& dir, const std::string& base, std::uint32_t length,
                           bool denied_is_taken, kov_destination& destination, const output_policy& policy);

// Drops a partly written DOS file.
void discard_destination(kov_destination& destination);

// Closes a finished DOS file of a KOV directory and sets it read-only.
void finish_destination(kov_destination& destination);

// A KOV name as a message names it: in double quotes, its trailing blanks
// dropped.
std::string quoted_kov_name(std::string_view name);

// Reads one 256-byte sector of a YUF volume (a disc, or the sectors of a
// KOVYUF.DIR): false when it cannot be read.
using volume_sector_reader = std::function<bool(std::uint32_t sector, std::span<std::uint8_t, 256> buffer)>;

// The live entries of a volume's directory, counted from its label on;
// nothing when a sector of it cannot be read.
std::optional<int> count_live_files(const volume_sector_reader& read);
// count_live_files of an open KOVYUF.DIR.
std::optional<int> count_directory_files(dos_handle file);

// A walk that cannot read its source's directory: the message, then how the
// run ends: failed while no source entry was handled yet, stopped after.
step_end source_read_failed(std::string_view message, bool entries_handled);

// The line after the completion lines of a copy that left files out: how
// many of the source's `total` files it did not copy. Nothing when the
// total is not known (its directory could not be read again).
void show_files_left_out(int copied, std::optional<int> total, const output_policy& policy);

// kov_commit_slot and kov_flush_sector of a copy; false, with the message
// "Cannot update <KOVYUF.DIR>.", when the directory file cannot be written.
bool commit_copied_entry(kov_directory& dir, std::uint32_t length);
bool flush_copied_entries(kov_directory& dir);
// kov_close_directory of a copy; the same message when it fails after a run
// that had written everything else.
int close_copied_directory(kov_directory& dir, bool run_completed);

}  // namespace kov
