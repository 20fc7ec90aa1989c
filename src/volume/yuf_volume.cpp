// The YUF volume layout: big-endian fields, directory entries, file-type
// names, the empty volume, the label's directory geometry and the date stamp.
#include "volume/yuf_volume.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>

#include "disc/drive_services.h"
#include "disc/yuf_sectors.h"
#include "ui/process_state.h"

namespace kov {

// ---- big-endian fields -------------------------------------------------------

std::uint32_t get_be32(std::span<const std::uint8_t> bytes) {
    // Each byte is widened to 32 bits before its shift; a plain byte would promote to signed int,
    // and a top byte of 80h or more shifted by 24 would reach the sign bit. The bytes 00 00 04 20
    // give 1056. The span must hold at least four bytes, which is not checked here.
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

void put_be32(std::span<std::uint8_t> bytes, std::uint32_t value) {
    // The casts keep the low eight bits of each shift, so 1056 is stored as 00 00 04 20. Bytes
    // past the fourth are left alone.
    bytes[0] = static_cast<std::uint8_t>(value >> 24);
    bytes[1] = static_cast<std::uint8_t>(value >> 16);
    bytes[2] = static_cast<std::uint8_t>(value >> 8);
    bytes[3] = static_cast<std::uint8_t>(value);
}

std::uint16_t get_be16(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

void put_be16(std::span<std::uint8_t> bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value >> 8);
    bytes[1] = static_cast<std::uint8_t>(value);
}

// ---- file types ----------------------------------------------------------------

namespace {

struct type_row {
    std::uint16_t code;
    const char* name;
};

// The DOS text type and the end marker have no row, so type_name shows them as numbers: "    2"
// and "   -1".
constexpr type_row type_rows[] = {
    {type_ascii, "ASCII"}, {type_systm, "SYSTM"}, {type_morvo, "Morvo"},
    {type_prog, "PROG"},   {type_bdat, "BDAT"},   {type_bin, "BIN"},
    {type_data, "Data"},   {type_code, "Code"},   {type_text, "Text"},
    {type_purged, "NULL"},
};

}  // namespace

std::string_view named_type(std::uint16_t type) {
    // The table does have a row for purged entries, for type_name's sake; without this test "NULL"
    // would come back as if it were a real type.
    if (type == type_purged) { return {}; }
    for (const type_row& row : type_rows) {
        if (row.code == type) { return row.name; }
    }
    return {};
}

std::string type_name(std::uint16_t type) {
    for (const type_row& row : type_rows) {
        if (row.code == type) { return row.name; }
    }
    // Unknown codes show as a signed number in a field of five, cut to five.
    char text[16];
    // The code is taken as signed 16-bit: E943h prints as "-5821". A value such as 8000h needs six
    // characters, "-32768", and is cut to "-3276", so the column keeps its width.
    std::snprintf(text, sizeof text, "%5d", static_cast<int>(static_cast<std::int16_t>(type)));
    return std::string(text).substr(0, 5);
}

// ---- directory entry -------------------------------------------------------------

std::string_view yuf_dir_entry::name() const {
    // The view points into the sector buffer, trailing blanks included and with no terminating
    // zero. It lasts only as long as that buffer and follows later changes to it.
    return {reinterpret_cast<const char*>(bytes.data()), 10};
}

void yuf_dir_entry::set_name(std::string_view name) {
    // A name longer than ten characters is cut without notice; a shorter one overwrites the old
    // name completely, the rest becoming blanks.
    for (std::size_t i = 0; i < 10; ++i) {
        bytes[i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : std::uint8_t{' '};
    }
}

std::uint16_t yuf_dir_entry::type() const { return get_be16(bytes.subspan(10, 2)); }
void yuf_dir_entry::set_type(std::uint16_t type) { put_be16(bytes.subspan(10, 2), type); }
std::uint32_t yuf_dir_entry::start() const { return get_be32(bytes.subspan(12, 4)); }
void yuf_dir_entry::set_start(std::uint32_t sector) { put_be32(bytes.subspan(12, 4), sector); }
std::uint32_t yuf_dir_entry::length() const { return get_be32(bytes.subspan(16, 4)); }
void yuf_dir_entry::set_length(std::uint32_t sectors) { put_be32(bytes.subspan(16, 4), sectors); }
std::span<std::uint8_t, 6> yuf_dir_entry::date() const { return bytes.subspan<20, 6>(); }
std::span<std::uint8_t, 2> yuf_dir_entry::volume_field() const { return bytes.subspan<26, 2>(); }
std::span<std::uint8_t, 4> yuf_dir_entry::implementation() const { return bytes.subspan<28, 4>(); }
// These are the last two of the four bytes implementation() returns, so a write through that span
// changes this value too.
std::uint16_t yuf_dir_entry::record_words() const { return get_be16(bytes.subspan(30, 2)); }

bool yuf_dir_entry::protected_file() const {
    const std::uint16_t t = type();
    if (t != type_bin && t != type_bdat && t != type_prog) { return false; }
    // One non-blank byte of the two is enough. Zero is not blank: an entry fresh from
    // make_empty_entry that is given type BIN counts as protected until bytes 28 and 29 are set to
    // blanks.
    return bytes[28] != ' ' || bytes[29] != ' ';
}

bool yuf_dir_entry::live() const {
    const std::uint16_t t = type();
    return t != type_purged && t != type_end;
}

yuf_dir_entry entry_at(std::span<std::uint8_t> sector, int k) {
    // The entry is a view, so its setters change the sector buffer directly. Entry 3 covers bytes
    // 96 to 127; k must stay within 0..7.
    return yuf_dir_entry{sector.subspan(static_cast<std::size_t>(k) * dir_entry_size).first<dir_entry_size>()};
}

void make_empty_entry(std::span<std::uint8_t, dir_entry_size> bytes) {
    // Zeroing comes first, since it would wipe the blanks and the end marker set after it.
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    std::fill_n(bytes.begin(), 10, std::uint8_t{' '});
    put_be16(bytes.subspan(10, 2), type_end);
}

// ---- the volume label ------------------------------------------------------------

label_fault yuf_label_fault(yuf_label_view label, std::uint32_t volume_sectors) {
    if (!label.has_identifier()) { return label_fault::no_identifier; }
    if (label.directory_length() == 0) { return label_fault::none; }
    // A start of 0 would lay the directory over the label. The end is the first sector after the
    // directory, so it may equal the volume size: on 1056 sectors, start 1042 with length 14
    // passes and length 15 does not.
    if (label.directory_start() == 0 || label.directory_end() > volume_sectors) {
        return label_fault::directory_outside;
    }
    return label_fault::none;
}

std::uint16_t new_directory_length(std::uint32_t sectors) {
    // 1056 sectors give 16 - 2 = 14 and 2464 give 18 - 2 = 16; the cap yields 24 from 6144 sectors
    // on. The result is always even, so the name table's half of it is a whole number of sectors.
    const std::uint32_t capped = std::min<std::uint32_t>(2 * (sectors / 1024) + 14, 26);
    return static_cast<std::uint16_t>(capped - 2);
}

namespace {

// The empty volume of `size` sectors for drive letter 'A' + drive_number,
// each sector handed in turn to write_sector(sector, number), which answers
// whether it was written; `on_disc` sizes the label for a disc rather than
// for a directory file, which also holds the name table. The first refused
// sector ends the volume: false.
using sector_writer = std::function<bool(std::span<const std::uint8_t> sector, std::uint32_t number)>;
// One buffer serves for every sector, refilled between writes, so write_sector must be done with
// it when it returns. Numbers run from 0 without gaps: label, a zero sector, the directory, then
// the name table if there is one.
bool write_empty_volume(bool on_disc, int drive_number, std::uint32_t size, const sector_writer& write_sector) {
    const std::uint16_t length = new_directory_length(size);

    std::array<std::uint8_t, label_size> sector{};
    const yuf_volume_label label{sector};
    constexpr std::array<std::uint8_t, 2> identifier{0x80, 0x00};
    std::copy(identifier.begin(), identifier.end(), label.identifier().begin());
    const std::array<std::uint8_t, 6> name{'K', 'O', 'V', '_', static_cast<std::uint8_t>('A' + drive_number), ' '};
    std::copy(name.begin(), name.end(), label.volume_name_bytes().begin());
    // Sector 1 is the zero sector written after the label, so the directory begins at 2, matching
    // the order of the writes below.
    label.set_directory_start(2);
    label.fixed_12()[0] = 0x10;
    label.set_directory_length(length);
    put_be16(label.fixed_20(), 1);
    label.set_tracks_per_surface(1);
    label.set_surfaces(1);
    // A directory file also holds the name table (half a sector per directory
    // sector), which the size field leaves out.
    label.set_volume_size(on_disc ? size : size - length / 2u);
    yuf_date_stamp(label.date());

    std::uint32_t number = 0;
    if (!write_sector(sector, number++)) { return false; }

    sector.fill(0);
    if (!write_sector(sector, number++)) { return false; }

    // Eight entries of 32 bytes fill the sector exactly, so nothing is left over from before, and
    // the same contents serve for each directory sector.
    for (int k = 0; k < entries_per_sector; ++k) {
        make_empty_entry(std::span(sector).subspan(static_cast<std::size_t>(k) * dir_entry_size).first<dir_entry_size>());
    }
    for (std::uint16_t i = 0; i < length; ++i) {
        if (!write_sector(sector, number++)) { return false; }
    }

    // Each slot has a 16-byte name record, so the 16 slots of two directory sectors fill one
    // sector here: a directory of 20 sectors gets 10.
    if (!on_disc) {
        sector.fill(0);
        for (int i = 0; i < length / 2; ++i) {
            if (!write_sector(sector, number++)) { return false; }
        }
    }
    return true;
}

}  // namespace

sector_transfer yuf_write_empty_disc(int drive, int medium_type) {
    sector_transfer done;
    write_empty_volume(true, drive, medium_type == 3 ? 2464 : 1056,
                       [&](std::span<const std::uint8_t> sector, std::uint32_t number) {
                           const sector_transfer one = yuf_wsector(drive, sector, number, 1);
                           done.bytes += one.bytes;
                           // Overwritten by each write, so after a refusal it holds the status of
                           // the sector that failed, while bytes keeps the running total. That is
                           // why the result of write_empty_volume is not needed.
                           done.bios_status = one.bios_status;
                           return one.ok();
                       });
    return done;
}

int yuf_write_empty_directory_file(dos_handle file, const std::string& directory) {
    const int drive_number = drive_of_path(directory);
    if (drive_number < 0) { return -1; }
    const std::int64_t free = free_bytes(drive_number);
    if (free < 0) { return -1; }
    select_disk(start_place.start_drive);
    // The size field is 32 bits; a host with more free space than that
    // still gets the largest directory, so the cap changes nothing else.
    const auto size = static_cast<std::uint32_t>(
        std::min<std::int64_t>(free / 256, std::numeric_limits<std::uint32_t>::max()));
    const bool written = write_empty_volume(false, drive_number, size,
                                            [file](std::span<const std::uint8_t> sector, std::uint32_t) {
                                                // A short write counts as a failure. The sector
                                                // number can be ignored because the sectors arrive
                                                // in order and the file starts out empty.
                                                return dos_write(file, sector) == static_cast<long>(label_size);
                                            });
    return written ? 0 : -1;
}

std::optional<directory_geometry> yuf_read_label(dos_handle handle, std::span<std::uint8_t> label) {
    if (label.size() < 32) { return std::nullopt; }
    // The handle may stand anywhere in the file, so it is moved to the label first; afterwards it
    // stands just past the 32 bytes read.
    if (dos_seek(handle, 0, 0) != 0) { return std::nullopt; }
    if (dos_read(handle, label.first(32)) != 32) { return std::nullopt; }
    directory_geometry geometry = yuf_parse_label(label);
    geometry.file = handle;
    return geometry;
}

// Takes the fields as they are, without testing the identifier or the range; yuf_label_fault does
// that. The label needs at least 20 bytes.
directory_geometry yuf_parse_label(std::span<const std::uint8_t> label) {
    directory_geometry geometry;
    const yuf_label_view view{label};
    geometry.start = view.directory_start();
    geometry.length = view.directory_length();
    // This sum wraps at 16 bits and next_sector does not: start FFF0h with length 20h gives 0010h
    // here and 10010h there.
    geometry.next_sector16 = static_cast<std::uint16_t>(geometry.start + geometry.length);
    geometry.next_sector = std::uint32_t{geometry.start} + geometry.length;
    return geometry;
}

void yuf_date_stamp(std::span<std::uint8_t, 6> destination) {
    get_bcd_date(destination[0], destination[1], destination[2]);
    get_bcd_time(destination[3], destination[4], destination[5]);
}

}  // namespace kov
