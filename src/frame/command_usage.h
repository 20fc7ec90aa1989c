// The commands' synopses: the lines --help shows for them, and the usage
// line that a command's argument error ends with (usage_error).
#pragma once

#include <string>
#include <string_view>

namespace kov {

// The command part of --help: one synopsis per command, what it does beside.
std::string commands_help();

// "CHECKIN|CI file [dir] options" for CI or CHECKIN (any case); empty for a
// word that is no command.
std::string command_synopsis(std::string_view word);

}  // namespace kov
