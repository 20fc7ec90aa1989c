// The program's switches are named to the platform's option parser, which
// moves them to the front untouched; the output switches are then taken here.
#include "frame/program_options.h"

#include <array>
#include <string_view>

#include "platform/machine.h"

namespace kov {

namespace {

constexpr std::array<std::string_view, 6> program_switches = {"--help", "--version", "--json", "--map",
                                                              "--status", "--salvage"};

}  // namespace

std::optional<std::vector<std::string>> take_program_options(const std::vector<std::string>& args,
                                                             output_policy& policy, std::string& error) {
    std::vector<std::string> switches;
    std::size_t ended_at = 0;
    auto rest = take_machine_options(args, program_switches, switches, error, &ended_at);
    if (!rest) { return std::nullopt; }
    output_policy taken = policy;
    std::vector<std::string> answered;  // --help and --version
    for (const std::string& word : switches) {
        if (word == "--json") { taken.json = true; }
        else if (word == "--map") { taken.map = true; }
        else if (word == "--status") { taken.status = true; }
        else if (word == "--salvage") { taken.salvage = true; }
        else { answered.push_back(word); }
    }
    // One JSON document is all standard output holds: no map drawn after it.
    if (taken.json && taken.map) {
        error = "--json and --map cannot be given together";
        return std::nullopt;
    }
    policy = taken;
    // The "--" goes back where it was when words follow it: it ends the
    // command's options as well, which the command line sees.
    if (ended_at < rest->size()) { rest->insert(rest->begin() + static_cast<std::ptrdiff_t>(ended_at), "--"); }
    // --help and --version come first, where the command line looks for them.
    rest->insert(rest->begin() + (rest->empty() ? 0 : 1), answered.begin(), answered.end());
    return rest;
}

std::string options_help() {
    return machine_options_help("  --json           YUFCAT and VERIFY print one JSON document (no repairs)\n"
                                "  --map            YUFCAT of a YUF disc draws its sectors after the listing\n"
                                "  --status         VERIFY exits 2 when it found a problem it did not repair\n"
                                "  --salvage        YUF2DOS copies every file that reads, past unreadable ones\n",
                                " One that does not\n"
                                "apply to the command (--json with Y2D) is refused.\n");
}

}  // namespace kov
