// Check-out: one KOV file out to an ordinary DOS file.
#pragma once

#include <string>
#include <string_view>

namespace kov {

int check_out();
// The file-name part of a path (after the last "\" or ":").
std::string path_file_part(std::string_view path);

}  // namespace kov
