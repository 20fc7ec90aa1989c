// Check-out: one KOV file out to an ordinary DOS file, converted to DOS text
// on request (KOV ASCII and Text files), then purged from its subsystem
// unless the user keeps it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "exchange/check_out_disc.h"
#include "platform/dos/dos.h"
#include "ui/operation_status.h"
#include "ui/output_policy.h"

namespace kov {

// ---- the answers ----------------------------------------------------------------
// After a name that was not found: try another, leave, or end as a failure.
enum class find_again { again, leave, stop };

// Whether an ASCII or Text file becomes DOS text, and whether the KOV file
// leaves the subsystem.
struct check_out_choice {
    bool convert = false;
    bool delete_original = true;
};

// What a check-out asks when the run comes to it: the menu's prompts
// (exchange/checkout_dialog.h), or the answers given on the command line.
// No answer (nullopt, find_again::leave): the user left. An answer left
// unset leaves the run (after a name not found: ends it as a failure).
struct check_out_answers {
    // The KOV name of the next try, as typed (cut or padded to 10 characters).
    std::function<std::optional<std::string>()> kov_name = [] { return std::optional<std::string>(); };
    // After try `attempt` (from 1) found no such file in the open KOVYUF.DIR of `directory`.
    std::function<find_again(int attempt, dos_handle directory_file, const std::string& directory)> not_found =
        [](int, dos_handle, const std::string&) { return find_again::stop; };
    // The destination: a directory or file path, a stream; "\r": the source
    // directory under the default name derived from `plain_name`.
    std::function<std::optional<std::string>(const std::string& plain_name)> destination =
        [](const std::string&) { return std::optional<std::string>(); };
    // The choice; `text_file`: the file is ASCII or Text (only then is `convert` taken).
    std::function<std::optional<check_out_choice>(bool text_file)> conversion =
        [](bool) { return std::optional<check_out_choice>(); };
};

// The answers given in advance: one name tried once, the destination, and the
// options (convert a text file; take the KOV file out of the subsystem).
check_out_answers given_check_out_answers(const std::string& kov_name, const std::string& destination,
                                          bool convert_text, bool delete_source);

// One check-out: the source directory and the answers it may need.
struct check_out_request {
    std::string source_dir;  // ends with "\\" or ":"; holds KOVYUF.DIR
    // Set: the source is the YUF disc in that drive instead (source_dir is
    // not used). The default destination is then the current directory, and
    // a name not found ends the run (not_found is not asked).
    std::optional<check_out_disc> disc;
    check_out_answers answers;
    std::function<void()> before_progress;  // the menu's screen before the progress lines; empty on the command line
    output_policy policy;                   // the menu's screen, or a command's lines
};

// Checks out one KOV file: done, left (the user left at a question) or
// failed (said why; also when no exported file is left). Prompts for
// nothing: whatever it must know comes from the answers.
operation_end check_out_file(const check_out_request& request);

// The file-name part of a path (after the last "\" or ":"), upper-cased.
std::string path_file_part(std::string_view path);
// Upper-cases (a-z) the file-name part of path in place; returns where it
// starts (0 when the path has neither "\" nor ":").
std::size_t upcase_path_file_part(std::string& path);
// Where the file name of a path starts (after its last "\", "/" or ":").
std::size_t path_file_start(std::string_view path);

// Where the entry of a KOV file was found in KOVYUF.DIR.
struct found_kov_file {
    std::array<std::uint8_t, 32> entry{};          // copy of the matching entry
    std::uint32_t slot = 0;                         // purged slots counted too
    std::uint32_t sector = 0;                       // KOVYUF.DIR sector holding it
    std::array<std::uint8_t, 256> sector_buffer{};  // that sector, for the purge
    std::uint16_t dir_start = 0;
    std::uint16_t dir_length = 0;
};

// The first live entry whose 10 name bytes equal name (exactly, case kept):
// its file type; -1 when there is none; kov_file_unreadable when the label
// or a directory sector before it cannot be read (it may be in there).
inline constexpr int kov_file_unreadable = -2;
int find_kov_file(dos_handle directory, std::string_view name, found_kov_file& found);

// The parts of a typed destination. Upper-cases text. 0, or -1 for a text
// that names neither an existing directory nor a file in one.
int parse_destination(std::string& text, std::string& directory, std::string& file);
// The line after "Invalid pathname." that says why parse_destination refused
// `text` (as it left it): a directory on its way that is not there, a drive
// without a DOS directory, a name ending in "."; "" when nothing is known.
std::string destination_problem(const std::string& text);

// The letter that tells an exported file's KOV type ("X" for unknown types).
char type_suffix_letter(std::uint16_t type);
// Adds the type's letter where an 8.3 name has room: after a base without
// extension (behind a "." when the base has 8 characters), at the end of an
// extension shorter than 3, else at the end of a base shorter than 8. False,
// and the name unchanged, when there is no room left.
bool add_suffix_letter(std::string& name, std::uint16_t type);
// The plain DOS name before its "." (at most 8 characters) + ".TXT".
std::string dos_text_name(std::string_view plain_dos_name);
// Type name of the statistics block ("UNKNOWN" for unknown types).
std::string_view statistics_type_name(std::uint16_t type);

// Marks the found slot purged in its sector, writes the sector back and
// clears the slot's DOS-name record. 0; -1 when the entry stays (the sector
// could not be written); purge_record_left when the entry is purged but its
// record could not be cleared.
inline constexpr int purge_record_left = 1;
int purge_entry(dos_handle directory, found_kov_file& found);

// Prints the statistics block of the found file; BDAT files also show their
// record size and the record count of their header (256 when unreadable).
void show_statistics(const found_kov_file& found, dos_handle source);

}  // namespace kov
