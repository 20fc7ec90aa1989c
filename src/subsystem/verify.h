// Verify: every live entry of KOVYUF.DIR must have a non-empty DOS file.
#pragma once

#include <string_view>

#include "platform/dos.h"

namespace kov {

// The walk over the open KOVYUF.DIR (catalog front end with verify_mode).
int verify_directory(dos_handle handle);
long file_size_probe(std::string_view dos_name);

}  // namespace kov
