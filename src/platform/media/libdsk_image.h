// The images and drives that libdsk reads and writes: IMD, EDSK/DSK, LDBS,
// the formats it only reads, and floppy devices.
#pragma once

#include <memory>
#include <string>

#include "platform/media/saved_medium.h"

namespace kov::disc_media {

void silence_libdsk();
// An existing image or a device through the named driver; nullptr when
// libdsk will not open it, or when libdsk opened it but its geometry probe
// would crash on what it holds: then `damage` says why (else it is "").
std::unique_ptr<saved_medium> open_libdsk_medium(const std::string& path, const std::string& driver,
                                                 bool read_only, bool device, std::string& damage);
// A blank disc whose first format makes an image of the driver's kind.
std::unique_ptr<saved_medium> blank_libdsk_medium(const std::string& path, const std::string& driver);
// The driver of a format that libdsk only reads, when the file is one; "".
std::string read_only_driver(const std::string& path);
// The name users know such a driver's format by ("TeleDisk" for "tele").
std::string read_only_kind_name(const std::string& driver);

}  // namespace kov::disc_media
