// What a floppy drive holds, as a medium for the BIOS disk service: a disc
// image file (IMD, EDSK, CPCEMU DSK, LDBS, the formats libdsk can only read,
// or a flat file of 256-byte sectors in logical order), a blank disc for a
// path that does not exist yet, a floppy device, or a host directory (a DOS
// disc whose sectors are not reachable).
//
// An image is opened at the first access within an operation and saved
// (atomically: a temporary copy beside it, flushed, renamed over it) by
// machine_end_operation(), so the user may change discs between operations.
// A symbolic link is followed: the real image is locked, read and saved. An
// image with more hard links gets its new contents written into it, after
// they were kept complete beside it (see image_files.cpp). A pipe or FIFO is
// read once for the whole run and is a write-protected disc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/bios_disk.h"

namespace kov {

// The medium in floppy drive `drive`; nullptr when the drive holds no disc.
disk_medium* floppy_medium(int drive);

// Why an image is refused before libdsk reads it (a structure known to crash
// libdsk 1.5.9), or "" when it may be opened.
std::string image_known_to_crash(const std::string& path);
std::string image_known_to_crash(const std::vector<std::uint8_t>& bytes);

// The kind of image a new file gets, from its extension: "imd" (also the
// default), "edsk" (.dsk), "ldbs" (.ldbs) or "flat" (.img, .raw).
std::string image_kind_for_new(const std::string& path);

}  // namespace kov
