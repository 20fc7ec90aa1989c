// The emulated machine: the machine options, the drive table they fill, the
// BIOS equipment list, and the end of an operation (the media saved, then
// the locks released).
#include "platform/machine.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/dos_drives.h"
#include "platform/host/run_locks.h"
#include "platform/media/bios_disk.h"
#include "platform/media/floppy_images.h"

namespace kov {

namespace {

// "X" of "X=VALUE": the drive number, or -1 for anything but A..P.
int drive_letter_of(std::string_view spec) {
    // The size is tested first so that spec[1] exists. Callers rely on a result of 0 or more to
    // mean that substr(2) is in range.
    if (spec.size() < 2 || spec[1] != '=') { return -1; }
    // Clearing bit 5 folds lower case to upper: 'c' (0x63) becomes 'C' (0x43), which gives drive
    // 2.
    const char c = static_cast<char>(spec[0] & ~0x20);
    return c >= 'A' && c < 'A' + max_drives ? c - 'A' : -1;
}

bool is_directory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The path need not exist. "." and ".." are taken out of the text alone, without following
// symbolic links, and a failure to make the path absolute gives it back as it came.
std::string absolute_path(std::string_view path) {
    std::error_code ec;
    const auto full = std::filesystem::absolute(std::filesystem::path(path), ec);
    return ec ? std::string(path) : full.lexically_normal().string();
}

// A run needs its working directory: relative names (an image, a KOV
// directory, a --drive path) and drive C:'s current directory come from it.
// Where it is gone or cannot be read, nothing is resolved at all: the root
// would take its place.
bool take_working_directory(machine_config& config, std::string& error) {
    std::array<char, PATH_MAX> buffer{};
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
        config.working_directory = buffer.data();
        return true;
    }
    error = errno == ENOENT ? std::string("the working directory no longer exists; nothing was done")
                            : std::string("the working directory cannot be read (") + std::strerror(errno) +
                                  "); nothing was done";
    return false;
}

// The mapping is stored only after every check has passed, so a failure leaves `config` alone and
// a message in `error`. A later --drive for the same letter replaces the earlier one.
bool take_drive(std::string_view spec, machine_config& config, std::string& error) {
    const int drive = drive_letter_of(spec);
    if (drive < 0) {
        error = "bad drive in --drive " + std::string(spec) + " (expected X=PATH, X a drive letter A..P)";
        return false;
    }
    const std::string_view path = spec.substr(2);
    if (path.empty()) {
        error = "--drive " + std::string(spec) + " needs a path after '='";
        return false;
    }
    std::string full = absolute_path(path);
    // Strip a trailing slash so that the root names compare cleanly.
    while (full.size() > 1 && full.back() == '/') { full.pop_back(); }
    const char letter = static_cast<char>('A' + drive);
    // From C: on, a drive can only be a host directory, and it must exist already.
    if (drive >= 2) {
        if (!is_directory(full)) {
            error = std::string("--drive ") + letter + "=" + std::string(path) + ": no such directory";
            return false;
        }
    } else {
        // A floppy may hold a directory, an image, a device, or a new blank
        // disc; a new disc needs a directory to be made in.
        struct stat info {};
        const std::string parent = std::filesystem::path(full).parent_path().string();
        // Whatever stat finds is accepted here without a look at its kind. Where it finds nothing,
        // the name may be that of a new disc, so only the parent is checked: for /work/new.imd
        // that is /work.
        if (::stat(full.c_str(), &info) != 0 && !is_directory(parent.empty() ? "/" : parent)) {
            error = std::string("--drive ") + letter + "=" + std::string(path) + ": no such directory for the disc";
            return false;
        }
    }
    config.drive_path[static_cast<std::size_t>(drive)] = full;
    return true;
}

bool take_floppies(std::string_view value, machine_config& config, std::string& error) {
    // The length test comes first, so an empty value never reaches value[0], and "02" is refused
    // although its number would be in range.
    if (value.size() != 1 || value[0] < '0' || value[0] > '2') {
        error = "--floppies " + std::string(value) + ": the number of floppy drives is 0, 1 or 2";
        return false;
    }
    config.floppies = value[0] - '0';
    return true;
}

bool take_free(std::string_view spec, machine_config& config, std::string& error) {
    const int drive = drive_letter_of(spec);
    // A bad drive gives empty digits instead of calling substr(2), which would throw for a spec
    // shorter than two characters.
    const std::string_view digits = drive < 0 ? std::string_view{} : spec.substr(2);
    std::uint64_t bytes = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bytes);
    // from_chars takes no blank or sign and reports a number too large for 64 bits. It stops at
    // the first character that is no digit, so the end must be compared as well: "C=10k" stops at
    // the k and is refused.
    if (drive < 0 || digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) {
        error = "bad --free " + std::string(spec) + " (expected X=BYTES, X a drive letter A..P)";
        return false;
    }
    config.free_limit[static_cast<std::size_t>(drive)] = bytes;
    return true;
}

}  // namespace

std::optional<std::vector<std::string>> take_machine_options(const std::vector<std::string>& args,
                                                             std::span<const std::string_view> program_switches,
                                                             std::vector<std::string>& switches_given,
                                                             std::string& error, std::size_t* ended_at) {
    // The options are gathered in a copy of the present machine, which takes its place only when
    // all of them are good. An error return thus leaves machine() and `switches_given` as they
    // were, and settings that no option names keep their values.
    machine_config config = machine();
    if (!take_working_directory(config, error)) { return std::nullopt; }
    std::vector<std::string> rest;
    std::vector<std::string> own;  // the program's own switches
    // The program name is passed on without being looked at as an option.
    if (!args.empty()) { rest.push_back(args[0]); }
    bool options_ended = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& word = args[i];
        // Only words that begin with two dashes are options here; "-", "-x" and "/3" go to the
        // command in their place.
        if (options_ended || word.size() < 2 || word.compare(0, 2, "--") != 0) {
            rest.push_back(word);
            continue;
        }
        if (word == "--") {  // what follows is the command's, even a word beginning with "--"
            options_ended = true;
            // The "--" itself is not kept, so the size of `rest` is the index its next word will
            // get. For kov --floppies 1 -- --x, `rest` holds only kov, `ended_at` becomes 1, and
            // --x lands at index 1.
            if (ended_at != nullptr) { *ended_at = rest.size(); }
            continue;
        }
        std::string name = word.substr(2);
        std::string value;
        bool has_value = false;
        // The split is at the first '=', so that --drive=A=disc.imd gives the name "drive" and the
        // value "A=disc.imd", with its own '=' intact.
        if (const auto equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
            has_value = true;
        }
        const std::string switch_word = "--" + name;
        // The program's switches are looked up before the machine's options, so a name in both
        // lists would be taken as the program's.
        if (std::find(program_switches.begin(), program_switches.end(), switch_word) != program_switches.end()) {
            if (has_value) {
                error = "--" + name + " takes no value (see kov --help)";
                return std::nullopt;
            }
            own.push_back(switch_word);
            continue;
        }
        if (name != "drive" && name != "floppies" && name != "free") {
            error = "unknown option " + word + " (see kov --help; -- ends the options)";
            return std::nullopt;
        }
        if (!has_value) {
            if (i + 1 >= args.size()) {
                error = "--" + name + " needs a value (see kov --help)";
                return std::nullopt;
            }
            // The next word is the value whatever it looks like, even one beginning with "--".
            // Moving `i` on keeps the loop from reading it again as an argument of its own.
            value = args[++i];
        }
        bool ok = false;
        if (name == "drive") { ok = take_drive(value, config, error); }
        else if (name == "floppies") { ok = take_floppies(value, config, error); }
        else { ok = take_free(value, config, error); }
        if (!ok) { return std::nullopt; }
    }
    // The configuration must be in place before the reset, which sets up the emulated DOS from
    // machine().
    machine() = config;
    machine_reset();
    switches_given = own;
    if (ended_at != nullptr && !options_ended) { *ended_at = rest.size(); }
    return rest;
}

void machine_reset() { dos_internal::reset_dos_machine(); }

// A failed save does not cut the ending short: the locks are still released and the refused writes
// forgotten, so the next operation starts afresh, and only then is the save's result returned.
int machine_end_operation() {
    // The media are saved first: the locks keep other runs off them until
    // the saves are done.
    const int result = save_floppy_media();
    release_run_locks();
    bios_forget_refused_writes();
    return result;
}

// The pieces are joined as they come, so the caller's switch lines must bring their own line ends.
// The note follows a full stop directly and the next sentence follows the note directly, so it
// must end its own line.
std::string machine_options_help(std::string_view program_switch_lines, std::string_view program_switch_note) {
    std::string text =
        "  --drive X=PATH   drive X (A..P) holds PATH: a host directory, or for A: and B:\n"
        "                   a disc image file (a new one is a blank disc) or a floppy device\n"
        "  --floppies N     built-in floppy drives A: and B: (0, 1 or 2; default 2)\n"
        "  --free X=BYTES   drive X reports at most BYTES free\n";
    text += program_switch_lines;
    text += "Machine options may come anywhere on the line; -- ends them.";
    text += program_switch_note;
    return text +
           "A: and B: are empty floppy drives unless given; C: is the host file system with\n"
           "the working directory current.\n"
           "Example: kov --drive A=disc.imd YUF2DOS A: work\n"
           "A disc image named where a command wants a drive goes into the first floppy\n"
           "drive --drive left free (INIT also takes a new .imd .dsk .ldbs .img .raw .hfe,\n"
           "each also as .gz or .bz2): kov YUFCAT disc.imd, kov Y2D disc.imd work,\n"
           "echo | kov INIT new.imd /3\n"
           "Images read: IMD, EDSK and DSK, LDBS, flat (.img .ima .raw), TeleDisk, CopyQM,\n"
           "Apridisk, QRST, SAP; flux dumps: SCP, KryoFlux stream folders (track00.0.raw),\n"
           "HFE (v1, v3) and HxC MFM; any of them gzip- or bzip2-compressed.\n";
}

// Only the floppy count matters here: a directory or image mapped to A: does not raise it.
std::uint16_t bios_equipment_list() {
    // Bits 4-5: 10b an 80x25 colour display; bit 0 and bits 6-7: floppy
    // drives.
    std::uint16_t word = 0x0020;
    const int floppies = machine().floppies;
    // Bits 6-7 hold the number of drives less one, which is why none at all needs bit 0 clear. Two
    // drives give 0x0061, one gives 0x0021, and none leaves 0x0020.
    if (floppies > 0) { word = static_cast<std::uint16_t>(word | 0x0001 | ((floppies - 1) << 6)); }
    return word;
}

}  // namespace kov
