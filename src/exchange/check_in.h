// Check-in: one DOS file into a KOV subsystem under a chosen file type.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"
#include "subsystem/kov_directory.h"
#include "ui/operation_status.h"
#include "ui/output_policy.h"
#include "volume/yuf_volume.h"

namespace kov {

// ---- the request ------------------------------------------------------------
// The source of a check-in, open (read/write when possible) and measured.
struct checkin_source {
    dos_file file;
    std::string path;       // as given
    std::string directory;  // ends with "\" or ":" (".\" when the path has none)
    std::uint32_t size = 0;
};

// The file type of a check-in and its parameters.
struct checkin_file_type {
    std::uint16_t type = 0;  // 0: none chosen, the run is left
    std::uint16_t record_bytes = 0;
    std::uint32_t load = 0;
    std::uint32_t exec = 0;
};

// ---- names --------------------------------------------------------------------
inline constexpr std::size_t kov_name_size = 10;

// What the name dialog (or the name given) answered.
enum class name_answer {
    cancelled,  // the run is left
    kept,       // the derived name stays
    replaced,   // `name` holds the typed (or given) one
};

// Whether a KOV file of the same name is replaced.
enum class replace_answer {
    replace,
    leave,    // the user leaves the run
    refused,  // not allowed (the reason was said): the run fails
};

// ---- the answers ----------------------------------------------------------------
// What a check-in asks when the run comes to it: the menu's dialogs
// (exchange/checkin_dialog.h), or the answers given on the command line.
// An answer left unset leaves the run.
struct checkin_answers {
    // Type 0: the run is left.
    std::function<checkin_file_type()> file_type = [] { return checkin_file_type{}; };
    // `name` holds the derived one.
    std::function<name_answer(std::string& name)> kov_name = [](std::string&) { return name_answer::cancelled; };
    std::function<replace_answer(std::string_view name)> replace = [](std::string_view) {
        return replace_answer::leave;
    };
};

// The answers given in advance: the type, the KOV name (10 characters,
// blank-padded; empty: the derived name) and whether a KOV file of the same
// name is replaced (if not, the run fails saying so).
checkin_answers given_checkin_answers(const checkin_file_type& file_type, const std::string& kov_name,
                                      bool replace_existing);

// What the menu's screen does between the steps of a run; both empty on the
// command line.
struct checkin_screen {
    std::function<void()> before_name_clash;  // before the lines of a taken DOS name (each name tried)
    std::function<void()> before_progress;    // before the lines naming the destination
};

// One check-in: the source, where it goes, and the answers it may need.
struct checkin_request {
    checkin_source source;
    std::string dest_dir;  // ends with "\" or ":"; "\r": the source file's own directory
    checkin_answers answers;
    checkin_screen screen;
    output_policy policy;  // the menu's screen, or a command's lines
};

// Checks in the source of `request` (its file is closed at the end): done,
// left (the user left at a question; nothing was placed) or failed (said
// why). Prompts for nothing: whatever it must know comes from the answers.
operation_end check_in_file(checkin_request& request);

// ---- the source file --------------------------------------------------------
// Opens the file at `path` into `source` (path and directory set), read/write
// when possible. false when it cannot be opened.
bool open_checkin_source(const std::string& path, checkin_source& source);
// The size of the open source; false after the message when it is empty,
// too large or cannot be read.
bool measure_checkin_source(checkin_source& source);

// ---- names, derived and generated ---------------------------------------------
// The KOV name (10 characters, blank-padded) derived from a DOS file name.
// A SYSTM file gets the prefix "SYS_" unless its name begins with "SYS"; a
// DOS text to convert loses its ".TXT".
void dos_to_kov_name(std::string_view dos_name, std::string& name, std::uint16_t type);
// The KOV name generated when the derived one is taken: the DOS file name
// under none of the type's rules, with "_" and the letter 0x40 + suffix
// (1..25) at position min(length, 8).
void generated_kov_name(std::string_view dos_name, std::string& name, int suffix);
// Everything that is not a letter or "_" before the trailing blanks becomes "_".
void clean_kov_name(std::string& name);
// What the duplicate search found: whether the directory file could be read
// to its end marker, and the slot of the first live entry of the name (none
// when there is no such entry, or when it could not be read).
struct duplicate_search {
    bool read = false;
    std::optional<std::uint32_t> slot;
};
duplicate_search find_checkin_duplicate(std::string_view name, dos_handle directory_file);

// ---- the data -----------------------------------------------------------------
// Appends count bytes of FF to the file. 0; -1 when the file could not be
// opened for writing (a symbolic link is not) or took fewer bytes, or its
// read-only attribute could not be put back.
int pad_file(const std::string& path, std::uint32_t count);
// How copy_and_pad ended. The partial destination of a failure is deleted.
enum class pad_copy {
    done,
    failed,       // the source could not be opened, or the destination written or closed
    source_read,  // the source could not be read to its end, or did not end in the last sector of total
};
// Copies source to a new destination and fills it with FF up to total bytes.
pad_copy copy_and_pad(const std::string& source_path, const std::string& destination_path, std::uint32_t total);

// ---- the directory entry ---------------------------------------------------------
// What write_checkin_entry records.
struct checkin_entry {
    std::string_view name;                   // 10-character KOV name
    std::uint16_t type = 0;                  // as stored (a converted text is ASCII)
    std::uint32_t sectors = 0;
    std::uint16_t record_bytes = 0;
    std::uint32_t exec = 0;                  // SYSTM execution address
    std::optional<std::uint32_t> duplicate;  // slot of the entry replaced; none for a new one
    std::string_view dos_name;               // the data file's name in the subsystem
};
// The fields every check-in sets in an entry (a directory file's or a
// disc's): name, type, length, today's date, the volume field and the
// implementation field of the type. The start is the caller's.
void fill_checkin_entry(yuf_dir_entry e, const checkin_entry& entry);
// New entry in the append slot, or the replaced entry rewritten (and the
// files after it moved up when it grew). 0 or -1.
int write_checkin_entry(kov_directory& dir, const checkin_entry& entry);
// The replaced entry as write_checkin_entry would write it (entry.duplicate
// names it), without writing it. 0 or -1.
int make_replaced_entry(const kov_directory& dir, const checkin_entry& entry,
                        std::span<std::uint8_t, 32> out);
// Renumbers the start addresses of the slots from first_slot on, contiguously
// from first_start, up to the end marker. 0 or -1.
int shift_following_starts(kov_directory& dir, std::uint32_t first_slot, std::uint32_t first_start);

}  // namespace kov
