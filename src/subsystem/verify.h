// Verify: every live entry of KOVYUF.DIR must have a non-empty DOS file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"
#include "ui/operation_status.h"
#include "ui/output_policy.h"

namespace kov {

// The sink is given each entry's slot and status: "ok", "missing", "empty",
// "inaccessible" or "damaged" (its DOS-name record names a file that is not
// its own).
using verify_status_sink = std::function<void(std::uint32_t slot, std::string_view status)>;

enum class verify_status { ok, missing, size_zero };

// What the walk does about an entry whose DOS file is missing or empty:
// leave it as it is, purge it from the directory, or create an empty file
// of its length (ASCII and BDAT only).
enum class repair_choice { leave, purge, create };
// The question of one such entry.
struct repair_question {
    std::string file_path;  // its DOS file
    verify_status status = verify_status::missing;  // missing or size_zero
    bool can_create = false;
};
// What the walk may ask; the walk asks nothing itself. The verify dialog
// (subsystem/verify_dialog.h) gives both.
struct verify_answers {
    // At each full page of an interactive listing: false when the user
    // leaves there (ESC). Empty: the listing goes on.
    std::function<bool()> next_page;
    // What to do with an entry whose file is missing or empty. Empty: each
    // is left as it is.
    std::function<repair_choice(const repair_question&)> repair;
};

// The walk over the open KOVYUF.DIR of `directory` (ending with "\" or
// ":"), to which the catalog front end hands the file it opened for the
// verify walk. With a status sink (the --json document's) each entry's
// finding goes there, in place of the listing lines, and nothing is
// repaired; without one (an empty function) the walk lists and repairs.
// An interactive policy pages the listing and keeps the screen's layout.
struct verify_request {
    dos_handle handle = -1;
    std::string directory;
    verify_status_sink statuses;
    output_policy policy;
    verify_answers answers;
};
// How the walk ended and what it left.
struct verify_result {
    // done: it came to the end (end marker, last sector, a write-protected
    // disc); left: the user left at a page stop; failed: the label, a
    // directory sector or a DOS-name record could not be read or a repair
    // could not be written (the walk ended there, with a message).
    operation_end end = operation_end::done;
    // It went on past an entry whose file could not be probed or whose
    // DOS-name record is damaged: the directory is not verified, though the
    // rest was listed.
    bool unchecked = false;
    // The problems it found and left unrepaired: every one with a status
    // sink; an entry left as it was or whose repair failed; a file it could
    // not probe; the rest of a write-protected disc (one).
    int unrepaired = 0;

    bool operator==(const verify_result&) const = default;
};
verify_result verify_directory(const verify_request& request);

// Size in bytes of directory + dos_name (made read-only first), or -1 when
// it cannot be opened; file_size_probe_error() then tells why.
long file_size_probe(std::string_view directory, std::string_view dos_name);
dos_error file_size_probe_error();
// The last probe forgotten: file_size_probe_error() is none (start_fresh_machine).
void reset_file_size_probe();

// The directory sector being checked. A purge writes it back whole, so later
// purges in the same sector keep the earlier ones.
struct verify_sector {
    std::array<std::uint8_t, 256> bytes{};
    std::uint32_t number = 0;  // sector number within KOVYUF.DIR
};

// The KOV directory a repair works in.
struct verify_place {
    std::string directory;        // ends with "\\" or ":"; holds KOVYUF.DIR
    std::uint32_t name_table = 0; // first sector of its DOS-name table
};

// Does what `choice` says for entry k of the sector, whose slot index is
// slot and whose DOS file is dos_name in the place's directory. 0 when
// repaired, 1 when it is left as it is, -1 when a step of the repair failed,
// with the message that says which file could not be changed in `failure`
// (for the walk to show).
int repair_entry(verify_sector& sector, int k, std::uint32_t slot, const verify_place& place,
                 const std::string& dos_name, verify_status status, repair_choice choice, std::string& failure);

}  // namespace kov
