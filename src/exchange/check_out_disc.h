// Check-out with a YUF disc as its source: the disc's directory held whole,
// the file's sectors read into a scratch file (so that the conversions and
// the statistics read it as they read a KOV data file), and the purge as one
// directory sector written back. Only the directory and the file's own
// sectors are read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"
#include "volume/disc_directory.h"

namespace kov {

// The floppy drive that holds the source disc.
struct check_out_disc {
    int drive_index = 0;
    char drive_letter = 'A';
};

struct disc_check_out_source {
    check_out_disc disc;
    disc_directory directory;
};

// Probes the disc and reads its directory. False after the message.
bool open_check_out_disc(disc_check_out_source& source, const check_out_disc& disc);

// The file of `slot` read from the disc into a new scratch file, whose handle
// goes into `file`. False after the message: an entry whose sectors lie
// outside the disc's files, or a sector that does not read. An entry of no
// sectors gives an empty file (the caller refuses it as it refuses an empty
// data file).
bool read_disc_file(disc_check_out_source& source, std::uint32_t slot, dos_file& file);

// Why the disc cannot take the purge ("" when it can), as the refusal of a
// check-out that would purge says it: with the way round it, /S.
std::string disc_purge_refusal(const disc_check_out_source& source);

// Marks the slot purged and writes its directory sector back; the image is
// saved when the operation ends. False when the sector could not be written.
bool purge_disc_entry(disc_check_out_source& source, std::uint32_t slot);

// "the YUF disc in drive A:", as the messages name the source.
std::string disc_source_name(const disc_check_out_source& source);

}  // namespace kov
