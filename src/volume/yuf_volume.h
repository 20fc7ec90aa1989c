// The YUF volume layout: label, directory entries, file types, date stamp.
//
// Every number inside these structures is big-endian; fields are read and
// written through get_be32/put_be32 and get_be16/put_be16 only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "disc/yuf_sectors.h"
#include "platform/dos/dos.h"

namespace kov {

// ---- big-endian fields -------------------------------------------------------
std::uint32_t get_be32(std::span<const std::uint8_t> bytes);
void put_be32(std::span<std::uint8_t> bytes, std::uint32_t value);
std::uint16_t get_be16(std::span<const std::uint8_t> bytes);
void put_be16(std::span<std::uint8_t> bytes, std::uint16_t value);

// ---- file types ----------------------------------------------------------------
inline constexpr std::uint16_t type_purged = 0x0000;
inline constexpr std::uint16_t type_ascii = 0x0001;
inline constexpr std::uint16_t type_dos_text = 0x0002;  // check-in only, never stored
inline constexpr std::uint16_t type_systm = 0xE942;
inline constexpr std::uint16_t type_morvo = 0xE94B;
inline constexpr std::uint16_t type_prog = 0xE950;
inline constexpr std::uint16_t type_bdat = 0xE961;
inline constexpr std::uint16_t type_bin = 0xE971;
inline constexpr std::uint16_t type_data = 0xEA0A;
inline constexpr std::uint16_t type_code = 0xEA32;
inline constexpr std::uint16_t type_text = 0xEA3E;
inline constexpr std::uint16_t type_end = 0xFFFF;

// Name shown in listings: "ASCII", ..., "NULL" for 0, "%5d" (5 chars) for others.
std::string type_name(std::uint16_t type);
// The name of a type of the table ("ASCII" ... "Text"); empty for a purged
// entry, the end marker and every code the table does not name.
std::string_view named_type(std::uint16_t type);

// ---- directory entry (32 bytes) ------------------------------------------------
inline constexpr std::size_t dir_entry_size = 32;
inline constexpr int entries_per_sector = 8;

// A typed view over the 32 bytes of one entry.
struct yuf_dir_entry {
    std::span<std::uint8_t, dir_entry_size> bytes;

    [[nodiscard]] std::string_view name() const;  // the 10 name bytes
    void set_name(std::string_view name);          // blank-padded to 10
    [[nodiscard]] std::uint16_t type() const;
    void set_type(std::uint16_t type);
    [[nodiscard]] std::uint32_t start() const;
    void set_start(std::uint32_t sector);
    [[nodiscard]] std::uint32_t length() const;
    void set_length(std::uint32_t sectors);
    [[nodiscard]] std::span<std::uint8_t, 6> date() const;
    [[nodiscard]] std::span<std::uint8_t, 2> volume_field() const;
    [[nodiscard]] std::span<std::uint8_t, 4> implementation() const;
    [[nodiscard]] std::uint16_t record_words() const;  // bytes 30-31
    [[nodiscard]] bool protected_file() const;         // BIN, BDAT, PROG with code != "  "
    [[nodiscard]] bool live() const;                   // neither purged nor end
};
// Entry k (0..7) of a 256-byte directory sector.
yuf_dir_entry entry_at(std::span<std::uint8_t> sector, int k);
// Name blank x10, type FFFFh, the rest zero.
void make_empty_entry(std::span<std::uint8_t, dir_entry_size> bytes);

// ---- volume label (sector 0) ---------------------------------------------------
inline constexpr std::size_t label_size = 256;

// A typed view over a volume label: the first 256 bytes of sector 0 of a disc
// or of a directory file. A reader of the directory position may hold only
// the first 20 bytes; each field needs only its own bytes. Readers keep the
// low 16 bits of the directory start and length.
template <class Byte>
struct basic_volume_label {
    std::span<Byte> bytes;

    // Bytes 0-1: 80h 00h.
    [[nodiscard]] bool has_identifier() const { return bytes[0] == 0x80 && bytes[1] == 0x00; }
    [[nodiscard]] std::span<Byte, 2> identifier() const { return bytes.template subspan<0, 2>(); }
    // Bytes 2-7: "KOV_", a drive letter, a space.
    [[nodiscard]] std::string_view volume_name() const {
        return {reinterpret_cast<const char*>(bytes.data()) + 2, 6};
    }
    [[nodiscard]] std::span<Byte, 6> volume_name_bytes() const { return bytes.template subspan<2, 6>(); }
    [[nodiscard]] std::uint16_t directory_start() const {
        return static_cast<std::uint16_t>(get_be32(bytes.template subspan<8, 4>()));
    }
    [[nodiscard]] std::uint16_t directory_length() const {
        return static_cast<std::uint16_t>(get_be32(bytes.template subspan<16, 4>()));
    }
    // The first sector after the directory: where a directory file's name
    // table begins and a new volume's first file goes.
    [[nodiscard]] std::uint32_t directory_end() const { return std::uint32_t{directory_start()} + directory_length(); }
    // Bytes 12-13 (10h 00h) and 20-21 (16-bit 1): fixed values nobody reads.
    [[nodiscard]] std::span<Byte, 2> fixed_12() const { return bytes.template subspan<12, 2>(); }
    [[nodiscard]] std::span<Byte, 2> fixed_20() const { return bytes.template subspan<20, 2>(); }
    [[nodiscard]] std::uint32_t tracks_per_surface() const { return get_be32(bytes.template subspan<24, 4>()); }
    [[nodiscard]] std::uint32_t surfaces() const { return get_be32(bytes.template subspan<28, 4>()); }
    // Sectors per track: the whole volume counts as one track.
    [[nodiscard]] std::uint32_t volume_size() const { return get_be32(bytes.template subspan<32, 4>()); }
    [[nodiscard]] std::span<Byte, 6> date() const { return bytes.template subspan<36, 6>(); }
    // Bytes 0-23 (identifier, volume name, directory start and length): what
    // a disc takes over from the directory file copied onto it.
    [[nodiscard]] std::span<Byte, 24> head() const { return bytes.template subspan<0, 24>(); }

    void set_directory_start(std::uint32_t sector) const { put_be32(bytes.template subspan<8, 4>(), sector); }
    void set_directory_length(std::uint32_t sectors) const { put_be32(bytes.template subspan<16, 4>(), sectors); }
    void set_tracks_per_surface(std::uint32_t n) const { put_be32(bytes.template subspan<24, 4>(), n); }
    void set_surfaces(std::uint32_t n) const { put_be32(bytes.template subspan<28, 4>(), n); }
    void set_volume_size(std::uint32_t sectors) const { put_be32(bytes.template subspan<32, 4>(), sectors); }
};
using yuf_volume_label = basic_volume_label<std::uint8_t>;
using yuf_label_view = basic_volume_label<const std::uint8_t>;

// What makes a disc's label unlike one this system writes, for the diagnoses
// of a damaged disc (the catalog and the copies accept any label).
enum class label_fault {
    none,
    no_identifier,       // bytes 0-1 are not 80h 00h: not a YUF label at all
    directory_outside,   // the directory is not within sectors 1 .. volume end
};
// The first fault of a label on a volume of `volume_sectors` sectors; a
// directory of no sectors lies nowhere and is no fault.
[[nodiscard]] label_fault yuf_label_fault(yuf_label_view label, std::uint32_t volume_sectors);

// ---- BDAT header (first sector of a BDAT file) ---------------------------------
// Readers read its first 16 bytes; the records begin in the second sector.
inline constexpr std::size_t bdat_header_read_size = 16;

template <class Byte>
struct basic_bdat_header {
    std::span<Byte> bytes;

    // Bytes 8-11: the number of logical records, 32-bit.
    [[nodiscard]] std::uint32_t record_count() const { return get_be32(bytes.template subspan<8, 4>()); }
    void set_record_count(std::uint32_t records) const { put_be32(bytes.template subspan<8, 4>(), records); }
};
using bdat_header = basic_bdat_header<std::uint8_t>;
using bdat_header_view = basic_bdat_header<const std::uint8_t>;

// Where a label puts the directory, as yuf_parse_label reads it.
struct directory_geometry {
    std::uint16_t start = 0;
    std::uint16_t length = 0;
    std::uint16_t next_sector16 = 0;    // start + length
    std::uint32_t next_sector = 0;
    dos_handle file = 0;                // the directory file read, 0 = disc
};

// An empty volume on the disc in BIOS drive `drive`, of the size of its
// medium type (3: 2464 sectors, any other 1056): the bytes written, and the
// BIOS status of the write that failed and ended it.
sector_transfer yuf_write_empty_disc(int drive, int medium_type);
// An empty volume in `file`, an open empty DOS file in `directory`, sized by
// the free space of the drive that holds `directory`. 0 or -1.
int yuf_write_empty_directory_file(dos_handle file, const std::string& directory);
// The directory geometry of a label already read (`file` left 0: a disc's).
directory_geometry yuf_parse_label(std::span<const std::uint8_t> label);
// Reads the first 32 bytes of the directory file `handle` into `label` and
// parses them (`file` set to the handle). Nothing when they cannot be read.
std::optional<directory_geometry> yuf_read_label(dos_handle handle, std::span<std::uint8_t> label);
void yuf_date_stamp(std::span<std::uint8_t, 6> destination);
// Directory length of a new volume of `sectors` sectors.
std::uint16_t new_directory_length(std::uint32_t sectors);

}  // namespace kov
