// Command-line mode: one operation from arguments, then exit 0 or 1.
#pragma once

#include <cstdint>
#include <optional>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/operation_status.h"
#include "volume/catalog.h"

namespace kov {

// The arguments of a command line: program name first, then the command
// word. Each command is handed them.
using command_args = std::span<const std::string>;

// The end of every command, given the code it ended with: the operation's
// end (disc images saved, locks let go), and code 1 after a file left
// writable or output that never arrived. Returns the exit code.
int end_command(int code);
// Ends the command from where a refusal is found (an argument helper):
// end_command, then it unwinds to run_command_line, which returns the code.
// A command that comes to its end returns its code instead.
[[noreturn]] void batch_exit(int code);
// What batch_exit throws, caught by run_command_line alone.
struct command_exit {
    int code;
};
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
// An argument error of the command in arguments[1]: `message` (the
// program's own text for it), then one line with `reason` (what was typed
// wrong, naming it) and the command's synopsis from --help; exit 1.
[[noreturn]] void usage_error(command_args arguments, std::string_view message, const std::string& reason);
// The line that usage_error shows after its message.
std::string usage_line(std::string_view command, const std::string& reason);
// An argument as the user typed it: a host path (/data/work) is given to
// the commands as a DOS path (C:/data/work), and is named as typed.
std::string as_typed(const std::string& argument);
// Whether arguments[i] (from the first after the command word on) is an
// option: it begins with "/" or "-" and comes before a "--" that ended them.
bool option_at(command_args arguments, std::size_t i);
// An option made only of the letters that work anywhere (Q, W; any case).
bool anywhere_option(const std::string& argument);
// The reason line's text for an option the command does not take.
std::string not_an_option(std::string_view command, const std::string& argument);
// The names among the arguments after the command word, in their order, for
// a command whose only options are the letters that work anywhere; any
// other option is refused by name (exit 1).
std::vector<std::string> plain_names(command_args arguments);
// The same for a command with options of its own: each option, in upper
// case, goes to `take`; one it does not take (false) that is not made of the
// letters that work anywhere is refused by name, as an option of `command`
// (the command word as typed when empty).
std::vector<std::string> names_taking_options(command_args arguments,
                                              const std::function<bool(const std::string& option)>& take,
                                              std::string_view command = {});
// More than `most` names: refused, naming the first one too many; `takes`
// says what the command takes ("one directory").
void refuse_extra_names(command_args arguments, std::span<const std::string> names, std::size_t most,
                        std::string_view takes);
// Copies an argument into a preset; false (after "Invalid parameter value!"
// and a line with the limit) when it is longer than a host path may be.
bool take_preset(std::string& preset, const std::string& argument);

// The names of a command that does each in turn: every one but the first
// starts as the first did. The drives as the command began them are kept;
// `next` saves and lets go what the last name opened (disc images, locks),
// takes out an image the last name put into a drive, and goes back to the
// start directory. It returns 1 when a save failed.
class name_rounds {
public:
    name_rounds();
    int next();

private:
    std::vector<std::string> drives_;
};
// The line that stands before each name's output when there are several.
void show_name_heading(std::size_t index, const std::string& name);

// Runs a whole command line (program name first, machine options already
// taken out) and returns its exit code, with the start drive and directory,
// the console and the output mode as they were before it, for a caller that
// goes on. The program ends with this code; tests capture its streams with
// output_capture and feed keys with key_script.
int run_command_line(const std::vector<std::string>& args);

// The exit code of a command whose operation ended so: 0 only when its
// work is done (a command asks nothing, so it is never left by the user).
constexpr int exit_code(operation_end end) { return end == operation_end::done ? 0 : 1; }

// The commands; each parses its arguments, runs its operation and returns
// the exit code. Each lives beside the others in frame/.
int command_checkin(command_args arguments);
int command_checkout(command_args arguments);
int command_pack(command_args arguments);
int command_catalog(catalog_walk walk, command_args arguments);
int command_yuf2dos(command_args arguments);
int command_dos2yuf(command_args arguments);
int command_yuf2yuf(command_args arguments);
int command_dos2dos(command_args arguments);
int command_initialize(command_args arguments);

}  // namespace kov
