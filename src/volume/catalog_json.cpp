// The JSON document of a catalog: built in memory while the directory is
// walked, written once at the end, so a failed walk prints no half document.
#include "volume/catalog_json.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "disc/yuf_sectors.h"
#include "platform/media/drive_contents.h"
#include "platform/screen/console.h"
#include "platform/machine.h"
#include "platform/screen/cp437.h"

namespace kov {

namespace {

// Keys keep the order they are documented in.
using json = nlohmann::ordered_json;

// The document being built, kept between the walk's calls; emptied by
// reset_catalog_document.
struct catalog_document_record {
    // Null until a json_begin function fills it; json_print_directory_failure checks for that
    // before it looks for a label.
    json document;
    bool entries_have_status = false;  // the document of the verify walk
    // Once set, it stays set when a later json_begin call replaces the document; only
    // reset_catalog_document clears it.
    bool printed = false;              // written to standard output
};
catalog_document_record current;
// Kept outside the record, so reset_catalog_document leaves the chosen layout as it is.
bool one_line_documents = false;  // JSON Lines: several documents in one run

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && text.back() == ' ') { text.remove_suffix(1); }
    return text;
}

// Raw bytes and their text, the text without the blanks that pad a name.
json name_object(std::string_view bytes) {
    // "raw" keeps the padding blanks and the exact bytes, while "text" loses the trailing blanks
    // and is converted to UTF-8. A name of "AB" and eight blanks gives a ten-character "raw" and
    // the "text" "AB".
    return json{{"raw", escaped_bytes(bytes)}, {"text", cp437_text(trim_blanks(bytes))}};
}

json date_value(std::span<const std::uint8_t, 6> date) {
    // iso_date answers a date it cannot accept with an empty string, which becomes null here, so a
    // script sees either a full date or none.
    const std::string text = iso_date(date);
    return text.empty() ? json(nullptr) : json(text);
}

json type_name_value(std::uint16_t type) {
    // The purged type is settled before the table of names is asked. A type without a name gives
    // null, and its number can still be read from the entry's "type".
    if (type == type_purged) { return "NULL"; }
    const std::string_view name = named_type(type);
    if (!name.empty()) { return name; }
    return nullptr;  // the listing shows the number itself
}

json label_object(std::span<const std::uint8_t, 256> label) {
    // Start and length as the walk uses them: their low 16 bits.
    const yuf_label_view view{label};
    // The figures go in as the label gives them, with no check against the size of the disc, so a
    // damaged label can be seen in the document.
    return json{{"volume_name", name_object(view.volume_name())},
                {"directory_start", view.directory_start()},
                {"directory_length", view.directory_length()},
                {"size", view.volume_size()},
                {"date", date_value(view.date())}};
}

// Encodes one code point in one to three bytes. There is no four-byte form, so code must lie in
// 0..FFFFh.
void append_utf8(std::string& out, int code) {
    const auto c = static_cast<std::uint32_t>(code);
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // The upper bits go into the lead byte and the low six into the second: E9h gives C3h A9h.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Four bits, then six, then six: 2592h gives E2h 96h 92h.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

void json_begin_disc(char drive, std::span<const std::uint8_t, 256> label) {
    current.entries_have_status = false;
    // The drive letter is wrapped in a string because the JSON library would store a bare char as
    // a number. The assignment drops whatever document was being built before.
    current.document = json{{"source", "disc"}, {"drive", std::string(1, drive)}, {"label", label_object(label)},
                    {"entries", json::array()}};
}

void json_begin_unlabelled_disc(char drive) {
    current.entries_have_status = false;
    // "entries" is an empty array rather than null, so a script can loop over it without a special
    // case for the unreadable label.
    current.document = json{{"source", "disc"}, {"drive", std::string(1, drive)}, {"label", nullptr},
                            {"entries", json::array()}};
}

void json_begin_directory(std::string_view directory, std::span<const std::uint8_t, 256> label, catalog_walk walk) {
    current.entries_have_status = walk == catalog_walk::verify;
    current.document = json{{"source", "directory"}, {"directory", cp437_text(directory)}};
    // The null also reserves the key's place: an ordered object keeps the order of insertion, so
    // "clean" stands ahead of "label" and the entries although json_print fills it in last.
    if (current.entries_have_status) { current.document["clean"] = nullptr; }  // known once every status is
    current.document["label"] = label_object(label);
    current.document["entries"] = json::array();
    current.document["dos_names"] = json::array();
}

void json_add_entry(const yuf_dir_entry& entry, std::uint32_t slot, const json_entry_figures& figures,
                    const std::string& dos_name) {
    const std::uint16_t type = entry.type();
    const bool purged = type == type_purged;
    // The type number is stored even when "type_name" is null. "protected" is false for a purged
    // entry whatever its protection says, and an empty DOS name becomes null.
    json item{{"slot", slot},
              {"name", name_object(entry.name())},
              {"type", type},
              {"type_name", type_name_value(type)},
              {"purged", purged},
              {"protected", !purged && entry.protected_file()},
              {"records", figures.records},
              {"record_size", figures.record_bytes},
              {"address", figures.address},
              {"start", entry.start()},
              {"length", entry.length()},
              {"date", date_value(entry.date())},
              {"dos_name", dos_name.empty() ? json(nullptr) : json(cp437_text(dos_name))}};
    // The key exists from the start in a verify document. An entry that json_set_status is not
    // called for keeps this null, which json_print does not count as a problem.
    if (current.entries_have_status) { item["status"] = nullptr; }
    current.document["entries"].push_back(std::move(item));
}

void json_set_status(std::uint32_t slot, std::string_view status) {
    // Entries are found by their stored slot number, not by their place in the array. A slot that
    // was not added changes nothing.
    for (json& item : current.document["entries"]) {
        if (item["slot"] == slot) { item["status"] = std::string(status); }
    }
}

bool json_add_dos_names(const volume_source& volume, const directory_geometry& geometry) {
    json& names = current.document["dos_names"];
    // The name table has one 16-byte record for each directory slot, eight slots to a directory
    // sector: a directory of 14 sectors has 112 records.
    const std::uint32_t slots = 8u * geometry.length;
    std::array<std::uint8_t, 16> record{};
    for (std::uint32_t slot = 0; slot < slots; ++slot) {
        // The table may end early in a shorter file: what is there is shown.
        const name_record_state read = volume.name_record(geometry.next_sector, slot, record);
        if (read == name_record_state::past_end) { break; }
        if (read == name_record_state::failed) { return false; }
        if (std::all_of(record.begin(), record.end(), [](std::uint8_t b) { return b == 0; })) { continue; }
        const auto* text = reinterpret_cast<const char*>(record.data());
        // The name ends at the first zero byte or after 15 bytes. The search stops short of byte
        // 15 because that one is the "generated" mark and not text: a zero at byte 7 gives a name
        // of 7 characters.
        const std::string_view name(text, static_cast<std::size_t>(
                                              std::find(record.begin(), record.begin() + 15, 0) - record.begin()));
        names.push_back(json{{"slot", slot}, {"name", name_object(name)}, {"generated", record[15] == 1}});
    }
    return true;
}

void json_add_sector_states(int drive, std::uint32_t sectors) {
    // Sector 0 stands for the whole medium: when its quality is unknown, the document gets no
    // "sectors" at all, rather than counts of zero.
    if (yuf_sector_quality(drive, 0) == read_quality::unknown) { return; }
    std::uint32_t good = 0;
    json recovered = json::array();
    json failed = json::array();
    // Good sectors are only counted, the others listed by number. A sector of unknown quality goes
    // into none of the three, so they can add up to less than "total".
    for (std::uint32_t s = 0; s < sectors; ++s) {
        switch (yuf_sector_quality(drive, s)) {
            case read_quality::good: ++good; break;
            case read_quality::recovered: recovered.push_back(s); break;
            case read_quality::failed: failed.push_back(s); break;
            case read_quality::unknown: break;
        }
    }
    current.document["sectors"] = json{{"total", sectors}, {"good", good}, {"recovered", std::move(recovered)},
                               {"failed", std::move(failed)}};
    // A dump made without double-stepping says how it was read.
    if (floppy_read_every_other_track(drive)) { current.document["sectors"]["every_other_track"] = true; }
}

void json_print() {
    // Verify's document says whether it found anything wrong, so that a
    // script needs no walk over the entries to know.
    if (current.entries_have_status) {
        const json& entries = current.document["entries"];
        // A null status passes as well as "ok", so entries without a finding do not make the
        // document fail. With no entries at all the result is true.
        current.document["clean"] = std::all_of(entries.begin(), entries.end(), [](const json& item) {
            return item["status"].is_null() || item["status"] == "ok";
        });
    }
    // An indent of -1 puts the document on one line, 2 spreads it out. The replace handler puts a
    // substitute character for invalid UTF-8, where the library would otherwise throw and nothing
    // would be printed.
    output_write_host(current.document.dump(one_line_documents ? -1 : 2, ' ', false, json::error_handler_t::replace) +
                      "\n");
    current.printed = true;
}

void json_print_one_line(bool one_line) { one_line_documents = one_line; }

void json_print_directory_failure(std::string_view directory, std::string_view error) {
    // Built beside the current document, not in its place, because the label still has to be
    // copied out of the old one. The entries are left behind by not being copied.
    json document{{"source", "directory"}, {"directory", cp437_text(directory)}};
    if (current.document.is_object() && current.document.contains("label")) {
        document["label"] = current.document["label"];
    }
    document["clean"] = false;
    // The message's lines as one line of text.
    std::string text(error);
    // Line ends at the end are dropped first, so that they do not turn into trailing blanks:
    // "A\nB\n" becomes "A B".
    while (text.ends_with('\n')) { text.pop_back(); }
    std::replace(text.begin(), text.end(), '\n', ' ');
    document["error"] = cp437_text(text);
    current.document = std::move(document);
    output_write_host(current.document.dump(one_line_documents ? -1 : 2, ' ', false, json::error_handler_t::replace) +
                      "\n");
    current.printed = true;
}

bool json_document_printed() { return current.printed; }

std::string iso_date(std::span<const std::uint8_t, 6> date) {
    std::array<unsigned, 6> value{};
    for (std::size_t i = 0; i < 6; ++i) {
        // Each byte holds two decimal digits, one in each half: 24h is 24. A half above 9 is no
        // digit and makes the whole date invalid, as in 2Ah.
        const unsigned tens = date[i] >> 4;
        const unsigned units = date[i] & 0x0F;
        if (tens > 9 || units > 9) { return {}; }
        value[i] = tens * 10 + units;
    }
    // 99 gives 1999 and 24 gives 2024, so the years run from 1980 to 2079.
    const unsigned year = value[0] + (value[0] >= 80 ? 1900 : 2000);
    const unsigned month = value[1];
    static constexpr std::array<unsigned, 12> month_days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) { return {}; }
    // Needed for the 29th of February: 2000 is a leap year because it divides by 400, and 2023 is
    // not, so 2023-02-29 comes out empty.
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    const unsigned days = month_days[month - 1] + (month == 2 && leap ? 1 : 0);
    if (value[2] < 1 || value[2] > days || value[3] > 23 || value[4] > 59 || value[5] > 59) { return {}; }
    std::array<char, 64> text{};  // room for any unsigned values
    std::snprintf(text.data(), text.size(), "%04u-%02u-%02uT%02u:%02u:%02u", year, month, value[2], value[3],
                  value[4], value[5]);
    return text.data();
}

std::string escaped_bytes(std::string_view bytes) {
    std::string out;
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // Doubling the backslash keeps the text reversible: the four characters \x41 in a name
        // become \\x41 and cannot be taken for an escaped byte.
        if (b == '\\') {
            out += "\\\\";
        } else if (b >= 0x20 && b < 0x7F) {
            out += ch;
        } else {
            // Room for the backslash, the x, two digits and the closing zero; a byte needs no more
            // than two digits.
            std::array<char, 5> hex{};
            std::snprintf(hex.data(), hex.size(), "\\x%02x", b);
            out += hex.data();
        }
    }
    return out;
}

std::string cp437_text(std::string_view bytes) {
    std::string out;
    for (const char ch : bytes) { append_utf8(out, cp437_to_unicode(static_cast<std::uint8_t>(ch))); }
    return out;
}

// Clears the printed mark and the status mark along with the document.
void reset_catalog_document() { current = catalog_document_record{}; }

}  // namespace kov
