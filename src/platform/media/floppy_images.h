// What a floppy drive holds, as a medium for the BIOS disk service: a disc
// image file (IMD, EDSK, CPCEMU DSK, LDBS, the formats libdsk can only read,
// or a flat file of 256-byte sectors in logical order), a blank disc for a
// path that does not exist yet, a floppy device, or a host directory (a DOS
// disc whose sectors are not reachable).
//
// An image is opened at the first access within an operation and saved
// (atomically: a temporary copy beside it, flushed, renamed over it) by
// machine_end_operation() (save_floppy_media), so the user may change discs between operations.
// A symbolic link is followed: the real image is locked, read and saved. An
// image with more hard links gets its new contents written into it, after
// they were kept complete beside it (see image_files.cpp). A pipe or FIFO is
// read once for the whole run and is a write-protected disc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/disk_medium.h"

namespace kov {

// What a floppy drive holds, for the DOS drive services.
enum class floppy_content { empty, host_directory, image, device };
floppy_content floppy_drive_content(int drive);

// Whether a host file opens as a disc image in a floppy drive: a regular
// file with the mark of IMD, EDSK, CPCEMU DSK or LDBS, the size of a flat YUF
// disc, or in a format libdsk only reads; or a folder of KryoFlux stream
// files (track00.0.raw) that holds no KOVYUF.DIR.
bool machine_looks_like_image(const std::string& host_path);
// Whether a host path is free for a new disc image: nothing of that name
// exists, its directory does, and its extension names a kind of image
// (.imd, .dsk, .ldbs, .img, .raw, .hfe).
bool machine_could_make_image(const std::string& host_path);

// The medium in floppy drive `drive`; nullptr when the drive holds no disc.
disk_medium* floppy_medium(int drive);
// Opens the media of floppy drives A: and B: in the order their images are
// locked in, for an operation that works on both (a disc copy): taking the
// later lock first, the run could not wait for another run on the earlier.
void open_floppies_in_lock_order();

// The kind of image a new file gets, from its extension: "imd" (also the
// default), "edsk" (.dsk), "ldbs" (.ldbs), "flat" (.img, .raw) or "hfe"
// (.hfe: the bitstream of a floppy emulator, made by the first format).
std::string image_kind_for_new(const std::string& path);

// Drops what this operation wrote on the image in floppy drive `drive`: it
// is not saved, and the file stays as it was before the operation. A floppy
// device has had every write already; nothing is undone there.
void drop_floppy_changes(int drive);

// Saves every disc image opened since the last call (atomically) and closes
// it, so the user may change discs between operations; an operation that a
// stop signal broke off is not saved. 0, or -1 after a failed save was
// reported on standard error. Part of machine_end_operation (machine.h).
int save_floppy_media();

}  // namespace kov
