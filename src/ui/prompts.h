// The standard directory and drive prompts.
#pragma once

#include <functional>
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
// The kind of the drive with BIOS number `drive_index` (0 = A:), as
// drive_selection keeps it: 0 when there is no such drive. The disc layer's
// drive checks give it; the prompt knows no drives of its own.
using drive_classifier = std::function<int(int drive_index)>;
// Reads a drive letter of a drive that is present: the chosen drive, its
// letter and its kind as `classify` tells; nothing when the user left (F8,
// an empty line).
std::optional<drive_selection> ask_drive(std::string_view prompt, const drive_classifier& classify);

}  // namespace kov
