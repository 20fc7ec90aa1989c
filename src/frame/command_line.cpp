// Command-line mode: the common beginning, the argument helpers, the
// command table, and the exit path of every command.
#include "frame/command_line.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "disc/start_directory.h"
#include "frame/command_usage.h"
#include "frame/memory_guard.h"
#include "frame/program_options.h"
#include "frame/version.h"
#include "platform/screen/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/host_paths.h"
#include "platform/screen/keyboard.h"
#include "platform/machine.h"
#include "platform/host/run_locks.h"
#include "ui/process_state.h"
#include "ui/text.h"
#include "ui/keys.h"
#include "ui/output_record.h"
#include "ui/screen.h"

namespace kov {

namespace {

// Where the names begin that a "--" made names whatever their first character.
std::size_t names_from = std::numeric_limits<std::size_t>::max();
// The host paths of the command line, as the DOS paths they became and as typed.
std::vector<std::pair<std::string, std::string>> typed_host_paths;

// The output switches a command uses; any other given is refused.
enum switches : unsigned { none = 0, json_switch = 1, map_switch = 2, status_switch = 4, salvage_switch = 8 };

struct command_entry {
    std::string_view word;
    int (*run)(command_args arguments);
    unsigned switches = none;
};

constexpr unsigned catalog_switches = json_switch | map_switch;
constexpr unsigned verify_switches = json_switch | status_switch;

// In the order they are compared; each returns the exit code.
const std::array<command_entry, 17> command_table = {{
    {"CHECKIN", [](command_args a) { return command_checkin(a); }},
    {"CI", [](command_args a) { return command_checkin(a); }},
    {"CHECKOUT", [](command_args a) { return command_checkout(a); }},
    {"CO", [](command_args a) { return command_checkout(a); }},
    {"PACK", [](command_args a) { return command_pack(a); }},
    {"YUFCAT", [](command_args a) { return command_catalog(catalog_walk::listing, a); }, catalog_switches},
    {"VERIFY", [](command_args a) { return command_catalog(catalog_walk::verify, a); }, verify_switches},
    {"YUF2DOS", [](command_args a) { return command_yuf2dos(a); }, salvage_switch},
    {"Y2D", [](command_args a) { return command_yuf2dos(a); }, salvage_switch},
    {"DOS2YUF", [](command_args a) { return command_dos2yuf(a); }},
    {"D2Y", [](command_args a) { return command_dos2yuf(a); }},
    {"YUF2YUF", [](command_args a) { return command_yuf2yuf(a); }},
    {"Y2Y", [](command_args a) { return command_yuf2yuf(a); }},
    {"DOS2DOS", [](command_args a) { return command_dos2dos(a); }},
    {"D2D", [](command_args a) { return command_dos2dos(a); }},
    {"INITIALIZE", [](command_args a) { return command_initialize(a); }},
    {"INIT", [](command_args a) { return command_initialize(a); }},
}};

struct switch_use {
    bool output_policy::*given;
    unsigned bit;
    std::string_view text;  // the option and the commands it is for
};
constexpr std::array<switch_use, 4> switch_uses = {{
    {&output_policy::json, json_switch, "--json applies to YUFCAT and VERIFY only"},
    {&output_policy::map, map_switch, "--map applies to YUFCAT only"},
    {&output_policy::status, status_switch, "--status applies to VERIFY only"},
    {&output_policy::salvage, salvage_switch, "--salvage applies to YUF2DOS only"},
}};

constexpr std::string_view usage_text =
    "Usage: kov [machine options] [command [arguments]]\n"
    "Without a command the menu is shown (F1..F8, Shift+F1..F8 for help).\n"
    "\n"
    "Commands (any case; options begin with / or -):\n";

// After the commands.
constexpr std::string_view usage_tail =
    "Anywhere: /Q quiet, /W wait for Enter before starting (at the end of the\n"
    "input nothing is started: exit 1).\n"
    "An argument beginning with / is a host path, not an option, when it has a\n"
    "further / and not only single letters between its slashes (/backup/kov,\n"
    "/data/), whether it exists or not, or when the host has an entry of exactly\n"
    "that spelling (/mnt); it is used as if written C:/backup/kov, and a missing\n"
    "directory on its way is an error. Otherwise it is an option (/NS, /N/S, /Q,\n"
    "/D128, /NQUIT); options beginning with - never are paths. An option the\n"
    "command does not take, or a name more than it takes, is refused by name\n"
    "(exit 1); after -- every argument is a name (kov -- YUFCAT -dash).\n"
    "YUFCAT, VERIFY and PACK of several names do each in turn under a heading\n"
    "(==> name <==; with --json one document a line) and exit 1 if any failed.\n"
    "Names typed for host files and directories keep their spelling: the exact\n"
    "spelling is looked up first, another case only when it is not there, and a\n"
    "file made from a typed name (CO dir name out.txt) is made as typed.\n"
    "Exit code 0 on success, 1 on failure; VERIFY with --status exits 2 when it\n"
    "found a problem it did not repair.\n"
    "\n"
    "  -h, --help      this text\n"
    "  -V, --version   the program's version\n"
    "\n"
    "Machine options:\n";

constexpr std::string_view manual_text =
    "\n"
    "Keys, environment (ESCDELAY, KOV_LOCK_TIMEOUT, NO_COLOR, SOURCE_DATE_EPOCH),\n"
    "disc image formats and paths: the manual page kov(1), man kov\n"
    "(in the source tree: man ./docs/kov.1).\n";

// A Unix absolute path is a host path, written as on C: (or on the drive
// that holds it), so that no command takes it for an option and the letters
// Q and W are not looked for in it. Any other argument beginning with "/"
// stays an option. A path through a directory that is not there names no
// place any command could use: it is refused before anything starts.
void take_host_paths(std::vector<std::string>& arguments) {
    typed_host_paths.clear();
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        std::string& argument = arguments[i];
        if (argument.empty() || argument[0] != '/') { continue; }
        if (i < names_from && !is_host_path(argument)) { continue; }
        if (const std::string missing = missing_host_directory(argument); !missing.empty()) {
            show_message("Cannot use " + argument + ": there is no directory " + missing + ".\n");
            batch_exit(1);
        }
        std::string dos_path = dos_path_of_host_path(argument);
        if (!dos_path.empty()) { typed_host_paths.emplace_back(dos_path, argument); }
        if (dos_path.empty()) {  // outside every drive of this machine
            usage_error(arguments, "Invalid parameter value!\n",
                        argument + " is on no drive of this machine (--drive C= maps C: elsewhere)");
        }
        argument = std::move(dos_path);
    }
}

// The first "--" after the program name ends the options: every argument
// after it (and after the command word) is a name, even one that begins
// with "-" or "/". The "--" itself is taken out.
void take_names_marker(std::vector<std::string>& arguments) {
    names_from = std::numeric_limits<std::size_t>::max();
    const auto marker = std::find(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(), "--");
    if (marker == arguments.end()) { return; }
    names_from = std::max<std::size_t>(static_cast<std::size_t>(marker - arguments.begin()), 2);
    arguments.erase(marker);
}

// Whether a W was given as an option letter of its own right: in any option
// argument but a check-in name (/Nname), whose letters are the name's.
bool wait_asked_for(command_args arguments) {
    std::string command = arguments.size() > 1 ? arguments[1] : std::string();
    upcase(command);
    const bool check_in = command == "CHECKIN" || command == "CI";
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!option_at(arguments, i)) { continue; }
        if (check_in && argument.size() > 2 && upper_case(argument[1]) == 'N') { continue; }
        for (std::size_t k = 1; k < argument.size(); ++k) {
            if (upper_case(argument[k]) == 'W') { return true; }
        }
    }
    return false;
}

// The output switches given that the command does not use are refused, so
// that none is silently dropped.
void refuse_switches(std::string_view command, unsigned allowed) {
    for (const switch_use& use : switch_uses) {
        if (output.*use.given && (allowed & use.bit) == 0) {
            show_message("kov: " + std::string(use.text) + ", not to " + std::string(command) +
                         " (see kov --help).\n");
            batch_exit(1);
        }
    }
}

}  // namespace

int end_command(int code) {
    // Disc images opened by the command are saved before the end.
    if (machine_end_operation() != 0) { code = 1; }
    // A file of the subsystem left writable breaks its rule of files at rest:
    // said, and the command fails, unless it had failed already.
    if (const std::string left = dos_take_readonly_failure(); !left.empty() && code != 1) {
        show_message(left);
        code = 1;
    }
    // Output that never arrived (a full disc, a closed pipe) is a failure of
    // the command: a script must not take a lost listing for a good one.
    if (const std::string why = output_failure(); !why.empty()) {
        error_write("The output could not be written (" + why + ").\n");
        code = 1;
    }
    return code;
}

void batch_exit(int code) { throw command_exit{end_command(code)}; }

void batch_wait(command_args arguments) {
    if (has_option(arguments, 'W') == 0) { return; }
    flush_keys();
    console_write("Please make sure all disc(s) are in drive.  Hit [Enter] to start.\n");
    for (int key = dos_read_key(); key != key_enter; key = dos_read_key()) {
        if (key != key_end_of_input) { continue; }
        // At the end of the input nobody said to start: a wait that was
        // asked for starts nothing. The letters of a check-in name (/NWORK)
        // asked for none, and the command goes on as it always has.
        if (!wait_asked_for(arguments)) { return; }
        show_message("No [Enter] before the end of the input: nothing was done.\n");
        batch_exit(1);
    }
}

int has_option(command_args arguments, char letter) {
    const char wanted = upper_case(letter);
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!option_at(arguments, i)) { continue; }
        for (std::size_t k = 1; k < argument.size(); ++k) {
            if (upper_case(argument[k]) == wanted) { return 1; }
        }
    }
    return 0;
}

std::optional<std::string> lock_timeout_problem() {
    if (lock_wait_setting()) { return std::nullopt; }
    const char* value = std::getenv("KOV_LOCK_TIMEOUT");
    return "KOV_LOCK_TIMEOUT=" + std::string(value != nullptr ? value : "") +
           " is not a whole number of seconds (0 or more).\n";
}

std::optional<std::string> menu_switch_problem() {
    for (const switch_use& use : switch_uses) {
        if (output.*use.given) { return "kov: " + std::string(use.text) + ", not to the menu (see kov --help).\n"; }
    }
    return std::nullopt;
}

char last_char(const std::string& text) { return text.empty() ? '\0' : text.back(); }

void terminate_directory(std::string& text) {
    const char last = last_char(text);
    if (last == '\\' || last == ':' || last == '/') { return; }
    // A directory typed the Unix way gets that separator too, so that a
    // name joined to it reads as one path ("work/sub/KOVYUF.DIR").
    const bool unix_way = text.find('/') != std::string::npos && text.find('\\') == std::string::npos;
    text += unix_way ? '/' : '\\';
}

bool is_option(const std::string& argument) {
    return !argument.empty() && (argument[0] == '/' || argument[0] == '-');
}

std::string usage_line(std::string_view word, const std::string& reason) {
    const std::string synopsis = command_synopsis(word);
    return reason + (synopsis.empty() ? ". The commands: kov --help" : ". Usage: kov " + synopsis) + "\n";
}

void usage_error(command_args arguments, std::string_view message, const std::string& reason) {
    show_message(message);
    show_message(usage_line(arguments.size() > 1 ? arguments[1] : std::string(), reason));
    batch_exit(1);
}


std::string as_typed(const std::string& argument) {
    for (const auto& [dos_path, typed] : typed_host_paths) {
        if (dos_path == argument) { return typed; }
    }
    return argument;
}

name_rounds::name_rounds() : drives_(machine().drive_path.begin(), machine().drive_path.end()) {}

int name_rounds::next() {
    const int saved = machine_end_operation() != 0 ? 1 : 0;
    if (!std::equal(drives_.begin(), drives_.end(), machine().drive_path.begin())) {
        std::copy(drives_.begin(), drives_.end(), machine().drive_path.begin());
        machine_reset();
    }
    restore_start_dir();
    return saved;
}

void show_name_heading(std::size_t index, const std::string& name) {
    if (!output.shows_progress() || output.json) { return; }
    output_write((index > 0 ? "\n==> " : "==> ") + as_typed(name) + " <==\n");
}

bool option_at(command_args arguments, std::size_t i) {
    return i >= 2 && i < arguments.size() && i < names_from && is_option(arguments[i]);
}

bool anywhere_option(const std::string& argument) {
    if (argument.size() < 2 || !is_option(argument)) { return false; }
    // Prefixes inside join options into one argument (/Q/W).
    for (std::size_t i = 1; i < argument.size(); ++i) {
        const char letter = upper_case(argument[i]);
        if (letter != 'Q' && letter != 'W' && letter != '/' && letter != '-') { return false; }
    }
    return true;
}

std::string not_an_option(std::string_view command, const std::string& argument) {
    std::string reason = argument + " is not an option of " + std::string(command);
    // A single name after "/" could have been meant for the host.
    if (argument[0] == '/') { reason += ", and the host has no " + argument; }
    return reason;
}

std::vector<std::string> names_taking_options(command_args arguments,
                                              const std::function<bool(const std::string& option)>& take,
                                              std::string_view command) {
    std::vector<std::string> names;
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        if (!option_at(arguments, i)) {
            names.push_back(arguments[i]);
            continue;
        }
        std::string option = arguments[i];
        upcase(option);
        if ((!take || !take(option)) && !anywhere_option(arguments[i])) {
            usage_error(arguments, "Invalid parameter value!\n",
                        not_an_option(command.empty() ? std::string_view(arguments[1]) : command, arguments[i]));
        }
    }
    return names;
}

std::vector<std::string> plain_names(command_args arguments) { return names_taking_options(arguments, {}); }

void refuse_extra_names(command_args arguments, std::span<const std::string> names, std::size_t most,
                        std::string_view takes) {
    if (names.size() <= most) { return; }
    usage_error(arguments, "Invalid parameter value!\n",
                as_typed(names[most]) + " is a name too many: " + arguments[1] + " takes " + std::string(takes));
}

bool take_preset(std::string& preset, const std::string& argument) {
    if (argument.size() > preset_capacity) {
        show_message("Invalid parameter value!\n");
        show_message("A name of " + std::to_string(argument.size()) + " bytes (" + argument.substr(0, 40) +
                     "...) is longer than the " + std::to_string(preset_capacity) + " bytes a host path may have.\n");
        return false;
    }
    preset = argument;
    return true;
}

namespace {

// Runs the command in arguments[1] and returns its exit code (a refusal
// found deeper ends it through batch_exit).
int command_line_mode(std::vector<std::string> arguments) {
    // The options for people, only as the first argument.
    const std::string first = arguments.size() > 1 ? arguments[1] : std::string();
    if (first == "--help" || first == "-h") {
        output_write(usage_text);
        output_write(commands_help());
        output_write(usage_tail);
        output_write(options_help());
        output_write(manual_text);
        return end_command(0);
    }
    if (first == "--version" || first == "-V") {
        output_write(std::string("KOV utility program version ") + version_text + "\n");
        return end_command(0);
    }
    if (const std::optional<std::string> bad = lock_timeout_problem()) {
        show_message(*bad);
        return end_command(1);
    }
    take_names_marker(arguments);
    take_host_paths(arguments);
    output.quiet = has_option(arguments, 'Q') != 0;
    const std::string typed = arguments.size() > 1 ? arguments[1] : std::string();
    if (arguments.size() > 1) {
        upcase(arguments[1]);
        for (const command_entry& command : command_table) {
            if (arguments[1] != command.word) { continue; }
            refuse_switches(command.word, command.switches);
            // One that ran out of memory ends here, with code 1.
            int code = 1;
            if (!within_memory([&] { code = end_command(command.run(arguments)); })) { code = end_command(1); }
            return code;
        }
    }
    usage_error(arguments, "Unknown command!\n", typed.empty() ? "No command was given" : typed + " is not a command");
}

}  // namespace

int run_command_line(const std::vector<std::string>& args) {
    const bool saved_screen = console_on_screen();
    const bool saved_batch = output.batch;
    output.batch = true;
    output.quiet = false;
    console_set_screen(false);
    int code = 1;
    try {
        code = command_line_mode(args);
    } catch (const command_exit& end) {
        code = end.code;
    }
    // The DOS current directory lives in this process only: put back for a
    // caller that goes on.
    restore_start_dir();
    console_set_screen(saved_screen);
    output.batch = saved_batch;
    return code;
}

}  // namespace kov
