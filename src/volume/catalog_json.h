// The catalog (and Verify's statuses) as one JSON document for scripts: the
// machine option --json. The catalog walk fills it entry by entry instead of
// printing lines; the document goes to standard output in one piece.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"
#include "volume/catalog_walk.h"
#include "volume/volume_source.h"
#include "volume/yuf_volume.h"

namespace kov {

// A new document: of the YUF disc in a drive, or of the KOVYUF.DIR of a
// directory (as the program names it, ending with "\" or ":"). The label is
// sector 0; the directory geometry is taken from it. In the document of the
// verify walk every entry has a status.
void json_begin_disc(char drive, std::span<const std::uint8_t, 256> label);
// The document of a disc whose label could not be read: "label" null, no
// entries (what the directory holds is not known); the sectors' states can
// still be added.
void json_begin_unlabelled_disc(char drive);
void json_begin_directory(std::string_view directory, std::span<const std::uint8_t, 256> label, catalog_walk walk);

// One directory slot with the catalog's three figures and its DOS file name
// (empty for a purged entry, which has none).
struct json_entry_figures {
    std::uint32_t records = 0;
    std::uint32_t record_bytes = 0;
    std::uint32_t address = 0;
};
void json_add_entry(const yuf_dir_entry& entry, std::uint32_t slot, const json_entry_figures& figures,
                    const std::string& dos_name);

// Verify's finding for the entry of a slot: "ok", "missing", "empty",
// "inaccessible" or "damaged". Every other entry of a VERIFY document has status null.
void json_set_status(std::uint32_t slot, std::string_view status);

// The stored DOS-name records of the directory file (all-zero records
// are left out), from the name table after the directory of `geometry`, up
// to the end of the file; false when a record cannot be read.
[[nodiscard]] bool json_add_dos_names(const volume_source& volume, const directory_geometry& geometry);

// For a disc whose medium knows how each sector came off it (a flux or
// bitstream image): "sectors" with the volume's sector count, how many read
// good, and the numbers of those recovered from a later revolution and of
// those that failed. Other discs' documents get nothing.
void json_add_sector_states(int drive, std::uint32_t sectors);

// Writes the document, and a line end, to standard output. The verify
// walk's document gets "clean": true when every status is "ok".
void json_print();
// The document of a directory whose KOVYUF.DIR could not be listed or
// verified whole: what was read of it (its label) stays, the half-read
// entries go, and "clean": false with the `error` that was shown says why, so
// that a script testing "clean" never takes a failed run for a clean one.
// Written to standard output as json_print does.
void json_print_directory_failure(std::string_view directory, std::string_view error);
// Whether this run has written a document already.
[[nodiscard]] bool json_document_printed();
// Documents on one line each (JSON Lines), for a run that prints several;
// else indented. Kept until changed.
void json_print_one_line(bool one_line);
// Forgets the document being built (start_fresh_machine).
void reset_catalog_document();

// "YYYY-MM-DDThh:mm:ss" of six BCD bytes (year of the century: 80..99 are
// 19xx, 00..79 20xx); empty when a digit, the month, the day, the hour, the
// minute or the second is out of range.
[[nodiscard]] std::string iso_date(std::span<const std::uint8_t, 6> date);
// Bytes as text a script can read back: printable ASCII as itself, a
// backslash doubled, every other byte as \xNN.
[[nodiscard]] std::string escaped_bytes(std::string_view bytes);
// Code page 437 bytes as UTF-8 (through the platform's code page table).
[[nodiscard]] std::string cp437_text(std::string_view bytes);

}  // namespace kov
