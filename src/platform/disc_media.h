// The media behind the floppy drives, shared by the image backends: the
// medium that is saved at the end of an operation, the host-file helpers of
// the atomic save, and the makers of flat and libdsk-backed media.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "platform/bios_disk.h"

namespace kov::disc_media {

class saved_medium : public disk_medium {
public:
    // Saves what was changed and lets go of the file; 0, or -1 after a message.
    virtual int finish() = 0;
};

// ---- host files (image_files.cpp) ----------------------------------------------
std::optional<std::vector<std::uint8_t>> read_whole_file(const std::string& path);
std::string directory_of(const std::string& path);
std::string base_name_of(const std::string& path);
// Write-protected: no write permission bit at all, or no write access.
bool file_read_only(const std::string& path);
mode_t new_file_mode();
// A temporary file beside `path`, or "" when none can be made.
std::string make_temp_beside(const std::string& path, mode_t mode);
// Flushes the finished temporary file and renames it over `path`.
bool commit_temp(const std::string& temp, const std::string& path);
bool write_bytes_atomically(const std::string& path, const std::vector<std::uint8_t>& bytes, mode_t mode,
                            std::string& why);
// A problem with a disc, on the screen or the standard error stream.
void report(const std::string& text);
std::size_t bytes_of(int size_code);  // 128 << size code
std::uint16_t get_le16(const std::uint8_t* p);
bool starts_with(const std::vector<std::uint8_t>& bytes, std::string_view magic);

// ---- image checks (image_checks.cpp) --------------------------------------------
// Why libdsk's geometry probe would crash on this boot sector (see
// image_known_to_crash), or "" when it is harmless.
std::string boot_sector_problem(std::span<const std::uint8_t> sector);
// Why libdsk's loader of a format it only reads (Apridisk, TeleDisk, CopyQM,
// QRST) would crash or run out of memory on these bytes, or "" (see
// read_only_image_checks.cpp).
std::string read_only_image_problem(std::span<const std::uint8_t> bytes);

// ---- flat images (flat_image.cpp) ------------------------------------------------
// A file of exactly the size of a flat YUF disc of a known layout.
bool flat_size_known(std::size_t bytes);
// A flat file of the given content (empty for a blank disc).
std::unique_ptr<saved_medium> make_flat_medium(const std::string& path, bool read_only,
                                               std::vector<std::uint8_t> content);

// ---- libdsk (libdsk_image.cpp) --------------------------------------------------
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

}  // namespace kov::disc_media
