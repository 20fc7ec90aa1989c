// The emulated machine: which drive holds what.
//
// The user describes the machine with options given anywhere on the line
// (--drive X=PATH, --floppies N, --free X=BYTES), up to a "--" that ends
// them. The platform takes them out of the argument list before the program
// sees its arguments; the program's own switches (--json, --map, --status),
// whose words it is told, it hands back to the frame untouched.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "platform/machine_config.h"

namespace kov {

// Takes the machine options from anywhere in argv up to a "--", which is
// dropped (the words after it are the command's, even those that begin with
// "--"). Returns the remaining arguments in their order (program name first),
// without the program's own switches (`program_switches`: words such as
// "--help" that take no value and that the program answers itself), which
// go in their order into `switches_given`. On a bad or unknown option returns std::nullopt and puts a
// clear one-line message (without line end) into `error`. When
// `ended_at` is given it receives the index in the result of the first word
// after the "--", or the result's size when there was none.
std::optional<std::vector<std::string>> take_machine_options(const std::vector<std::string>& args,
                                                             std::span<const std::string_view> program_switches,
                                                             std::vector<std::string>& switches_given,
                                                             std::string& error, std::size_t* ended_at = nullptr);

// Sets up the emulated DOS for the configured machine: drive table, the start
// drive (C:) and its current directory (the host working directory).
// Tests call it again after changing machine().
void machine_reset();

// The text that --help shows for the machine options, with the lines of the
// program's own switches (`program_switch_lines`) after the machine's and
// their note (`program_switch_note`, which begins with its blank) after the
// sentence on where the options go.
std::string machine_options_help(std::string_view program_switch_lines, std::string_view program_switch_note);

// BIOS equipment list (int 11h) for the configured machine.
std::uint16_t bios_equipment_list();

// Ends an operation: every disc image opened since the last call is saved
// (atomically) and closed, so the user may change discs between operations.
// Then the run's locks are released (run_locks.h). Returns 0, or -1 after a
// failed save was reported on standard error.
int machine_end_operation();

}  // namespace kov
