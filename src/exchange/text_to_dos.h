// The transfers of check-out: KOV ASCII and KOV TEXT files converted to DOS
// text, and any file copied unchanged.
//
// Each starts by seeking the source to byte 0 and writes at the destination's
// current position; neither handle is closed. DOS text produced ends every
// line with carriage return and line feed and has no Ctrl-Z at its end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos/dos.h"

namespace kov {

// The header of a KOV TEXT file, skipped unread.
inline constexpr std::size_t text_header_size = 1024;
// Records longer than this are moved in pieces of this size.
inline constexpr std::size_t ascii_piece_size = 4096;

// KOV ASCII records up to the smaller of the source size and entry_length
// sectors become lines; a cut record is kept as far as it goes, unless it is
// the first (then the file is no ASCII file). 0, or -1 after its message.
int ascii_to_dos_text(dos_handle source, dos_handle destination, std::uint32_t source_size,
                      std::uint32_t entry_length);
// KOV TEXT after its header: CR ends a line, DLE n stands for n - 32 blanks,
// NUL stands for nothing. The whole DOS file is read; one shorter than the
// header cannot be converted. 0, or -1 after its message.
int text_to_dos_text(dos_handle source, dos_handle destination);
// The whole DOS file, unchanged, through the shared copy buffer. 0, or -1
// without a message.
int copy_file(dos_handle source, dos_handle destination);

}  // namespace kov
