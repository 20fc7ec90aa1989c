// The catalog of a YUF disc or of a KOV directory (also Verify's front end).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos.h"
#include "volume/yuf_volume.h"

namespace kov {

// What the front end does with the KOVYUF.DIR it opens: lists it, or hands
// it to the verify walk (which works on directories only: no disc is
// offered then).
enum class catalog_walk { listing, verify };
// What the catalog lists in command-line mode: the KOV directory of
// catalog_path, or the YUF disc in drive_index. The menu asks instead.
enum class catalog_source { directory, disc };
int catalog_menu(catalog_walk walk, catalog_source source);
int yuf_catalog(dos_handle handle);  // 0 = the disc in drive_index
// The same for an open KOVYUF.DIR of `directory` (ending with "\" or ":"),
// whose BDAT files are then read from that directory for their record counts.
int yuf_catalog(dos_handle handle, std::string_view directory);
// Writes the 15 date/time characters into line at column (or leaves them blank).
void format_catalog_date(std::string& line, std::size_t column, std::span<const std::uint8_t, 6> date);

}  // namespace kov
