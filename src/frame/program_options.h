// The program's own switches on the command line (--help, --version and the
// output switches --json, --map, --status) beside the machine options that
// the platform takes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/output_policy.h"

namespace kov {

// Takes the machine options (into machine()) and the output switches (into
// `policy`) from argv. Returns the remaining arguments, program name first,
// with --help and --version moved to the front and a "--" that words follow
// kept in its place (it ends the command's options too); std::nullopt with a
// one-line `error` on a bad option.
std::optional<std::vector<std::string>> take_program_options(const std::vector<std::string>& args,
                                                             output_policy& policy, std::string& error);

// The text --help shows for the options of both kinds.
std::string options_help();

}  // namespace kov
