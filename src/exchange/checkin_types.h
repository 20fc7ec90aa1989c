// Check-in file types: the type-specific work done on the data (the BDAT
// header check, the ASCII and TEXT form checks, the SYSTM load address);
// the type dialog is in exchange/checkin_dialog.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos/dos.h"

namespace kov {

// Load and execution address of a SYSTM file when the user takes the default.
inline constexpr std::uint32_t default_address = 0xFFFBCEE2;
// Record size of a BDAT file when the user takes the default.
inline constexpr std::uint16_t default_record_size = 256;

// Value of the first 8 characters as hexadecimal digits; 0 when one of them
// is not a hexadecimal digit (so "00000000" reads as invalid too).
std::uint32_t parse_hex8(std::string_view text);

// A BDAT file's header must give a record count that fits its size (one spare
// sector allowed). 0, or -1 after a message.
int check_bdat_header(dos_handle source, std::uint32_t size, std::uint16_t record_bytes);

// The ASCII and TEXT types are stored unchanged, and check-out converts them
// back into DOS text: a file that is not in its type's form would not come
// back as text, so it is checked in with a warning naming the type to use
// (an ASCII file's records must hold together; a TEXT file needs its
// 1024-byte header, and one that begins as DOS text loses that much).
// 0, or -1 after a message when the source cannot be read.
int check_ascii_records(dos_handle source, std::uint32_t size);
int check_text_header(dos_handle source, std::uint32_t size);
// The check of those three the file type asks for, before any data is
// placed (none for the other types). 0, or -1 after the message.
int check_source_form(std::uint16_t type, dos_handle source, std::uint32_t size, std::uint16_t record_bytes);

// Puts the load address into the first four bytes of a SYSTM file: in place
// in the source, or while copying it to the destination (then filled with FF
// to a whole sector). Sectors of the result, -1, or conversion_read_failed
// (exchange/dos_text_to_ascii.h) when the source could not be read.
std::int64_t copy_with_load_address(dos_handle source, dos_handle destination, std::uint32_t load,
                                    std::uint32_t size, bool in_place);

}  // namespace kov
