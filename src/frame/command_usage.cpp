// The commands' synopses are kept once: --help is made from them, and a
// command that refuses its arguments shows its own.
#include "frame/command_usage.h"

#include <array>

#include "ui/text.h"

namespace kov {

namespace {

struct command_usage {
    std::string_view names;      // the command words, long first: "CHECKIN|CI"
    std::string_view arguments;  // what follows them
    std::string_view help;       // what --help says beside; "\n" starts a line under it
};

constexpr std::array<command_usage, 10> usages = {{
    {"CHECKIN|CI", "file [dir] options",
     "check a DOS file in; type /A /B /C /D [size]\n/DATA /P /S load exec /T /TEXT /U;\n/Nname KOV name, /R replace;\n"
     "file file... dir: each into dir;\nan image or drive for dir: onto a YUF disc"},
    {"CHECKOUT|CO", "dir name [dest] [/N] [/S]",
     "check a KOV file out; /N unchanged, /S keep it;\ndir name name... dest: each into dest, a dir;\nan image or drive for dir: from a YUF disc"},
    {"PACK", "[dir...]", "pack KOVYUF.DIR"},
    {"YUFCAT", "[dir|drive: ...]", "catalog KOV directories or YUF discs"},
    {"VERIFY", "[dir|drive: ...]", "verify KOV directories"},
    {"YUF2DOS|Y2D", "drive: [dir]", "copy a YUF disc into a KOV directory"},
    {"DOS2YUF|D2Y", "dir drive:", "copy a KOV directory onto a YUF disc"},
    {"YUF2YUF|Y2Y", "drive: drive: [/F] [/In]",
     "copy a YUF disc onto another, sector\nfor sector; /F fills unreadable sectors"},
    {"DOS2DOS|D2D", "dir [dir]", "copy a KOV directory into another"},
    {"INITIALIZE|INIT", "drive [/1|/2|/3] [/In]",
     "format a YUF disc (/1 5.25\" 360K,\n/2 3.5\" single-sided, /3 3.5\" double-sided)"},
}};

constexpr std::size_t help_column = 34;  // where the text beside a synopsis begins

bool names_word(std::string_view names, std::string_view word) {
    for (std::size_t start = 0;;) {
        const std::size_t bar = names.find('|', start);
        if (names.substr(start, bar - start) == word) { return true; }
        if (bar == std::string_view::npos) { return false; }
        start = bar + 1;
    }
}

}  // namespace

std::string commands_help() {
    const std::string indent(help_column, ' ');
    std::string text;
    for (const command_usage& usage : usages) {
        std::string line = "  " + std::string(usage.names) + " " + std::string(usage.arguments);
        // A synopsis too long for its column has its text on the lines under it.
        line += line.size() < help_column - 1 ? std::string(help_column - line.size(), ' ') : "\n" + indent;
        for (const char c : usage.help) { line += c == '\n' ? "\n" + indent : std::string(1, c); }
        text += line + "\n";
    }
    return text;
}

std::string command_synopsis(std::string_view word) {
    std::string upper(word);
    upcase(upper);
    for (const command_usage& usage : usages) {
        if (names_word(usage.names, upper)) { return std::string(usage.names) + " " + std::string(usage.arguments); }
    }
    return {};
}

}  // namespace kov
