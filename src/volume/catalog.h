// The catalog of a YUF disc or of a KOV directory (also Verify's front end).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"
#include "ui/output_policy.h"
#include "ui/drive_selection.h"
#include "volume/catalog_walk.h"
#include "volume/yuf_volume.h"

namespace kov {

// What the catalog lists in command-line mode: the KOV directory of
// catalog_path, or the YUF disc in drive_index. The menu asks instead.
enum class catalog_source { directory, disc };
// The operation (main-menu F3 and F4, commands YUFCAT and VERIFY):
// interactively it asks for the disc or directory, on the command line it
// takes the presets; then it lists or verifies as the request below says.
// 0, or -1 on failure (0 also when the user leaves at a prompt).
// The command line gives the disc's drive; the menu asks for it.
int catalog_menu(catalog_walk walk, catalog_source source, const output_policy& policy, const drive_selection& given);

// What the output is: the listing lines, or (--json) one document in their
// place.
enum class catalog_output { lines, json };

// One catalog or verify walk of a disc or a directory that is known.
struct catalog_request {
    catalog_walk walk = catalog_walk::listing;
    catalog_source source = catalog_source::directory;
    std::string directory;    // the KOV directory, ends with "\" or ":"
    int drive_index = 0;      // the YUF disc's drive, 0 = A:
    char drive_letter = 'A';
    catalog_output output = catalog_output::lines;
    bool disc_map = false;    // (--map) after a disc's listing, the map of its sectors
    output_policy policy;     // the menu's screen, or a command's lines
    // Told, after a verify walk, how many problems it found and left
    // unrepaired (for VERIFY --status). Empty: not told.
    std::function<void(int unrepaired)> unrepaired{};
};
int catalog_volume(const catalog_request& request);

// The listing lines of an open KOVYUF.DIR of `directory` (ending with "\" or
// ":"), whose BDAT files are read from that directory for their record counts.
int yuf_catalog(dos_handle handle, std::string_view directory, const output_policy& policy);
// Writes the 15 date/time characters into line at column (or leaves them blank).
void format_catalog_date(std::string& line, std::size_t column, std::span<const std::uint8_t, 6> date);

}  // namespace kov
