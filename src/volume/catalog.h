// The catalog of a YUF disc or of a KOV directory: the listing core, which
// asks for nothing but the next page.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "ui/output_policy.h"
#include "ui/drive_selection.h"
#include "volume/catalog_walk.h"
#include "volume/volume_source.h"
#include "volume/yuf_volume.h"

namespace kov {

// What the catalog lists in command-line mode: the KOV directory of
// catalog_path, or the YUF disc in drive_index. The menu asks instead.
enum class catalog_source { directory, disc };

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
    // What is listed: the disc, or the open directory file (whose BDAT files
    // are read from `directory` for their record counts). The front end
    // (subsystem/catalog_dialog.h) builds it; not owned.
    const volume_source* volume = nullptr;
    // Asked at each full page of the menu's listing ("-- MORE --"): false
    // when the user leaves there. Empty: the listing is not paged.
    std::function<bool()> next_page{};
};

// The listing of request.volume, as lines or as the --json document; for
// the verify walk it only fills the document's entries, which the walk
// completes. 0, or -1 after a read error (message shown).
int catalog_list(const catalog_request& request);
// The listing of a disc, followed on the command line by the line that
// says how many of its sectors could not be read, or (--map) by its map.
int catalog_disc(const catalog_request& request);
// Writes the 15 date/time characters into line at column (or leaves them blank).
void format_catalog_date(std::string& line, std::size_t column, std::span<const std::uint8_t, 6> date);

}  // namespace kov
