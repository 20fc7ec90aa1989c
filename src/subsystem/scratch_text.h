// Messages with values in them are formatted into a scratch text first and
// then handed to the message printer or the console as they are.
#pragma once

#include <string>

namespace kov {

std::string scratch_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kov
