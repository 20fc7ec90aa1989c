// The standard directory and drive prompts.
#pragma once

#include <string>
#include <string_view>

namespace kov {

// Whether Enter on an empty line answers a prompt: with "\r", the default.
enum class empty_answer { refused, allowed };

// Reads a directory that exists into buffer, ending with "\" or ":".
// 0, or -1 (cancel, empty answer refused, repeated input errors).
int ask_directory(std::string_view prompt, std::string& buffer, empty_answer empty);
// Reads a drive letter; sets drive_index, drive_letter, selected_drive_kind.
int ask_drive(std::string_view prompt);

}  // namespace kov
