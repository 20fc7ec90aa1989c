// Verify: every live entry of KOVYUF.DIR must have a non-empty DOS file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"
#include "ui/output_policy.h"

namespace kov {

// The walk over the open KOVYUF.DIR of `directory` (ending with "\" or
// ":"), to which the catalog front end hands the file it opened for the
// verify walk. With a status sink (the --json document's) each entry's
// finding goes there, in place of the listing lines, and nothing is
// repaired; without one (an empty function) the walk lists and repairs.
// An interactive policy pages the listing and keeps the screen's layout.
// 0 when the walk ends (end marker, last sector, ESC, write-protected disc),
// -1 when the label, a directory sector or a DOS-name record cannot be read
// or a repair cannot be written (the walk ends there, with a message);
// verify_unchecked when it ended but an entry's file could not be probed or
// its DOS-name record is damaged (the run has not verified the directory,
// though the rest was listed).
// The problems it found and left unrepaired (every one with the JSON output;
// a file it could not open; the rest of a write-protected disc) are counted
// in run_mode.verify_problems.
inline constexpr int verify_unchecked = 1;
// The sink is given each entry's slot and status: "ok", "missing", "empty",
// "inaccessible" or "damaged" (its DOS-name record names a file that is not
// its own).
using verify_status_sink = std::function<void(std::uint32_t slot, std::string_view status)>;
int verify_directory(dos_handle handle, std::string_view directory, const verify_status_sink& statuses,
                     const output_policy& policy);
// Size in bytes of directory + dos_name (made read-only first), or -1 when
// it cannot be opened; file_size_probe_error() then tells why.
long file_size_probe(std::string_view directory, std::string_view dos_name);
dos_error file_size_probe_error();
// The last probe forgotten: file_size_probe_error() is none (start_fresh_machine).
void reset_file_size_probe();

enum class verify_status { ok, missing, size_zero };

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

// Offers purge (and, for ASCII and BDAT, create) for entry k of the sector,
// whose slot index is slot and whose DOS file is dos_name in the place's
// directory. 0 when repaired, 1 when the user chose to leave it as it is,
// -1 when a step of the chosen repair failed, with the message that says
// which file could not be changed in `failure` (for the walk to show).
int repair_dialog(verify_sector& sector, int k, std::uint32_t slot, const verify_place& place,
                  const std::string& dos_name, verify_status status, std::string& failure);

}  // namespace kov
