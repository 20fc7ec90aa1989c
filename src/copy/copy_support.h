// Routines the three whole-volume copies share: the creation of a destination DOS file in a KOV directory (with the renaming of
// a taken name), and how a walk over a directory ended (a step_end).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"
#include "subsystem/dos_names.h"
#include "subsystem/kov_directory.h"
#include "subsystem/scratch_text.h"
#include "subsystem/step_end.h"

namespace kov {

// The plain DOS-name record of a name: the name, NUL padding, flag 0.
dos_name_record plain_name_record(std::string_view name);

// The transfer unit: copy_buffer_size rounded down to whole 256-byte sectors.
std::size_t copy_chunk_bytes();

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
                           bool denied_is_taken, kov_destination& destination);

// Drops a partly written DOS file.
void discard_destination(kov_destination& destination);

// Closes a finished DOS file of a KOV directory and sets it read-only.
void finish_destination(kov_destination& destination);

// A KOV name as a message names it: in double quotes, its trailing blanks
// dropped.
std::string quoted_kov_name(std::string_view name);

// The live entries of an open KOVYUF.DIR, counted from its label on; nothing
// when a sector of it cannot be read.
std::optional<int> count_directory_files(dos_handle file);

// The line after the completion lines of a copy that left files out: how
// many of the source's `total` files it did not copy. Nothing when the
// total is not known (its directory could not be read again).
void show_files_left_out(int copied, std::optional<int> total);

// kov_commit_slot and kov_flush_sector of a copy; false, with the message
// "Cannot update <KOVYUF.DIR>.", when the directory file cannot be written.
bool commit_copied_entry(kov_directory& dir, std::uint32_t length);
bool flush_copied_entries(kov_directory& dir);
// kov_close_directory of a copy; the same message when it fails after a run
// that had written everything else.
int close_copied_directory(kov_directory& dir, bool run_completed);

}  // namespace kov
