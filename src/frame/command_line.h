// Command-line mode: one operation from arguments, then exit 0 or 1.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "volume/catalog.h"

namespace kov {

// The arguments of a command line: program name first, then the command
// word. Each command is handed them.
using command_args = std::span<const std::string>;

[[noreturn]] void batch_exit(int code);
// A message for a KOV_LOCK_TIMEOUT that is not a whole number of seconds,
// for a machine switch given to the menu; nothing when there is none.
std::optional<std::string> lock_timeout_problem();
std::optional<std::string> menu_switch_problem();
void batch_wait(command_args arguments);  // /W: waits for Enter
int has_option(command_args arguments, char letter);
char last_char(const std::string& text);
// Appends "\" (or "/" to a name typed the Unix way) unless it ends with
// "\", "/" or ":".
void terminate_directory(std::string& text);
bool is_option(const std::string& argument);   // begins with "/" or "-"
// Copies an argument into a preset; false (after "Invalid parameter value!")
// when it is longer than a preset holds.
bool take_preset(std::string& preset, const std::string& argument);

// Test seam: while set, batch_exit throws batch_exit_signal (after restoring
// the start drive and directory) instead of ending the process.
struct batch_exit_signal {
    int code;
};
inline bool batch_exit_throws = false;
// Runs a whole command line in-process as the program would (program name
// first, machine options already taken out) and returns its exit code.
// Tests capture its streams with output_capture and feed keys with key_script.
int run_command_line(const std::vector<std::string>& args);

// Runs the command in arguments[1]; never returns.
[[noreturn]] void command_line_mode(std::vector<std::string> arguments);

// The commands; each parses its arguments, runs its operation and calls
// batch_exit. Each lives beside the others in frame/.
[[noreturn]] void command_checkin(command_args arguments);
[[noreturn]] void command_checkout(command_args arguments);
[[noreturn]] void command_pack(command_args arguments);
[[noreturn]] void command_catalog(catalog_walk walk, command_args arguments);
[[noreturn]] void command_yuf2dos(command_args arguments);
[[noreturn]] void command_dos2yuf(command_args arguments);
[[noreturn]] void command_dos2dos(command_args arguments);
[[noreturn]] void command_initialize(command_args arguments);

}  // namespace kov
