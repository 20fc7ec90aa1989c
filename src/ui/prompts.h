// The standard directory and drive prompts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/drive_selection.h"

namespace kov {

// Whether Enter on an empty line answers a prompt: with "\r", the default.
enum class empty_answer { refused, allowed };

// Reads a directory that exists into buffer, ending with "\" or ":".
// 0, or -1 (cancel, empty answer refused, repeated input errors).
int ask_directory(std::string_view prompt, std::string& buffer, empty_answer empty);
// Reads a drive letter of a drive that is present: the chosen drive, its
// letter and its kind; nothing when the user left (F8, an empty line).
std::optional<drive_selection> ask_drive(std::string_view prompt);

}  // namespace kov
