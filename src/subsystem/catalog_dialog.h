// The catalog's front end (main-menu F3 and F4, commands YUFCAT and VERIFY):
// the disc or directory asked for or given, the directory held and opened,
// the listing core (volume/catalog.h) handed the source it reads, or the
// directory file handed to the verify walk.
#pragma once

#include <functional>
#include <string_view>

#include "platform/dos/dos.h"
#include "ui/output_policy.h"
#include "ui/drive_selection.h"
#include "volume/catalog.h"

namespace kov {

// The operation: interactively it asks for the disc or directory, on the
// command line it takes the presets; then it lists or verifies as
// catalog_volume does. 0, or -1 on failure (0 also when the user leaves at
// a prompt). The command line gives the disc's drive; the menu asks for it.
int catalog_menu(catalog_walk walk, catalog_source source, const output_policy& policy, const drive_selection& given);

// One catalog or verify walk of a disc or a directory that is known: the
// request's volume and pages are made here.
int catalog_volume(const catalog_request& request);

// The listing lines of an open KOVYUF.DIR of `directory` (ending with "\" or
// ":"), whose BDAT files are read from that directory for their record counts.
int yuf_catalog(dos_handle handle, std::string_view directory, const output_policy& policy);

// The pages of a listing under this policy: "-- MORE --" and a key on the
// menu's screen (false at ESC), none elsewhere.
std::function<bool()> catalog_pages(const output_policy& policy);

}  // namespace kov
