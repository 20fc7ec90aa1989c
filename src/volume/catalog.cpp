// The catalog of a YUF disc or of a KOV directory, read through the volume
// source its front end (subsystem/catalog_dialog.cpp) hands it.
#include "volume/catalog.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "disc/yuf_sectors.h"
#include "platform/media/drive_contents.h"
#include "platform/screen/console.h"
#include "ui/process_state.h"
#include "ui/screen.h"
#include "volume/catalog_json.h"
#include "volume/disc_diagnosis.h"
#include "volume/disc_map.h"

namespace kov {

namespace {

constexpr std::string_view disc_header =
    "FILE NAME PRO TYPE  REC/FILE BYTE/REC ADDRESS     DATE     TIME";
constexpr std::string_view directory_header =
    "FILE NAME PRO TYPE  REC/FILE BYTE/REC ADDRESS  Dos file name    DATE     TIME";

constexpr std::size_t line_width = 79;
constexpr int lines_per_page = 16;

// One catalog in progress: what it lists and where its paging stands.
struct catalog_listing {
    const volume_source* volume = nullptr;  // what is listed
    bool disc = false;             // a YUF disc, else a KOVYUF.DIR
    std::string directory;         // directory of the KOVYUF.DIR being listed
    int drive_index = 0;           // of the disc
    char drive_letter = 'A';
    catalog_output output = catalog_output::lines;
    output_policy policy;
    std::function<bool()> next_page;  // at a full page: false when the user leaves
    std::uint32_t name_table = 0;  // first sector of the DOS-name table
    std::uint32_t slot = 0;        // of the next entry, purged ones counted
    int line_counter = 0;          // entry lines printed
    bool header_just_printed = false;
};

// Listing lines go to the console; a quiet command line prints none, and
// with --json the document takes the listing's place.
void print(const catalog_listing& listing, std::string_view text) {
    if (listing.policy.batch && listing.policy.quiet) { return; }
    if (listing.output == catalog_output::json) { return; }
    console_write(text);
}

// Copies a field into the line without its terminator; the blanks around it stay.
void put_field(std::string& line, std::size_t column, std::string_view text) {
    if (column >= line.size()) { return; }
    const std::size_t n = std::min(text.size(), line.size() - column);
    line.replace(column, n, text.substr(0, n));
}

// A figure right-aligned in its column. One with more digits than the column
// holds (only a damaged entry or BDAT header gives one) is never cut: it is
// shown rounded, marked by "~", as ~2.147e9 (the --json document has it whole).
void put_number(std::string& line, std::size_t column, std::size_t width, std::uint32_t value) {
    std::string text = std::to_string(value);
    if (text.size() > width) {
        // "~", the first digit, ".", "e" and the exponent's one digit (no
        // 32-bit figure reaches 1e10): what is left is for decimals.
        int exponent = static_cast<int>(text.size()) - 1;
        const int decimals = std::max(0, static_cast<int>(width) - 5);
        // Powers of ten by hand: the program links no maths library.
        const auto power_of_ten = [](int n) {
            double p = 1.0;
            while (n-- > 0) { p *= 10.0; }
            return p;
        };
        std::array<char, 32> scaled{};
        std::snprintf(scaled.data(), scaled.size(), "~%.*f", decimals, value / power_of_ten(exponent));
        if (scaled[2] != '.') { ++exponent; }  // rounded up to 10 (9.9996 as 10.000): 1.000 of the next power
        std::snprintf(scaled.data(), scaled.size(), "~%.*fe%d", decimals, value / power_of_ten(exponent), exponent);
        text = scaled.data();
    }
    if (text.size() < width) { text.insert(0, width - text.size(), ' '); }
    put_field(line, column, text);
}

void print_header(catalog_listing& listing) {
    print(listing, listing.disc ? disc_header : directory_header);
    print(listing, "\n\n");
    listing.header_just_printed = true;
}

// The record count in a BDAT file's header: from the disc's sector where the
// entry starts, or from the entry's DOS file in the listed directory.
// Nothing when the entry's DOS-name record or its file cannot be read, or
// when a disc's entry claims to start at the label (no header is there).
std::optional<std::uint32_t> bdat_record_count(const catalog_listing& listing, const yuf_dir_entry& entry,
                                               std::uint32_t slot) {
    std::array<std::uint8_t, 256> header{};
    if (listing.disc) {
        if (entry.start() == 0) { return std::nullopt; }
        if (!listing.volume->read_sector(entry.start(), header)) { return 0; }
    } else {
        const std::optional<std::string> name = listing.volume->dos_name(entry, slot, listing.name_table);
        if (!name) { return std::nullopt; }
        const std::string path = listing.directory + *name;
        dos_file file(dos_open(path, open_mode::read));
        if (!file) { return 0; }
        if (dos_read(file.get(), std::span(header).first(bdat_header_read_size)) < 0) { return std::nullopt; }
    }
    return bdat_header_view{header}.record_count();
}

// A listing without the names its files have would mislead.
int name_read_error(const catalog_listing& listing) {
    show_message("A read error has occurred.\n" + listing.volume->damage());
    return -1;
}

// One directory sector of the listing; 1 when the listing ends here (end
// marker, or ESC at a page end), -1 when a DOS-name record cannot be read
// (message shown), else 0.
int catalog_sector(catalog_listing& listing, std::span<std::uint8_t, 256> sector) {
    for (int k = 0; k < entries_per_sector; ++k) {
        const yuf_dir_entry entry = entry_at(sector, k);
        std::string line(line_width, ' ');
        const std::uint16_t type = entry.type();
        if (type == type_end) {
            print(listing, "\n");
            return 1;
        }
        if (type == type_purged) {
            put_field(line, 14, "NULL");
        } else {
            put_field(line, 14, type_name(type));
            if (entry.protected_file()) { put_field(line, 11, "*"); }
            put_field(line, 0, entry.name());
        }

        std::uint32_t records = entry.length();
        std::uint32_t record_bytes = 256;
        std::uint32_t address = entry.start();
        if (type == type_bdat) {
            const std::optional<std::uint32_t> count =
                bdat_record_count(listing, entry, listing.slot);
            if (!count) { return name_read_error(listing); }
            records = *count;
            record_bytes = 2u * entry.record_words();
            address = entry.start() + 1;
        }
        if (listing.output == catalog_output::json) {
            std::optional<std::string> dos_name = std::string();
            if (type != type_purged) {
                dos_name = listing.volume->dos_name(entry, listing.slot, listing.name_table);
            }
            if (!dos_name) { return name_read_error(listing); }
            json_add_entry(entry, listing.slot, {records, record_bytes, address}, *dos_name);
            ++listing.slot;
            continue;
        }
        put_number(line, 20, 8, records);
        put_number(line, 29, 8, record_bytes);
        put_number(line, 38, 7, address);

        std::size_t date_column = 48;
        if (!listing.disc) {
            date_column = 62;
            if (type != type_purged) {
                const std::optional<std::string> dos_name = listing.volume->dos_name(entry, listing.slot, listing.name_table);
                if (!dos_name) { return name_read_error(listing); }
                put_field(line, 47, *dos_name);
            }
        }
        if (type != type_purged) {
            const auto date = entry.date();
            format_catalog_date(line, date_column, std::span<const std::uint8_t, 6>(date.data(), 6));
        }

        if (listing.next_page && listing.line_counter % lines_per_page == 0 && !listing.header_just_printed) {
            if (!listing.next_page()) { return 1; }
            print_header(listing);
        }
        print(listing, line);
        print(listing, "\n");
        ++listing.line_counter;
        ++listing.slot;
        listing.header_just_printed = false;
    }
    return 0;
}

int list_volume(const catalog_listing& start, catalog_walk walk);

// Whether a read error of this listing is followed by the line that says
// which sector and why: a disc's, on the command line (as the drive hints).
bool says_why(const catalog_listing& listing) { return listing.disc && listing.policy.batch; }

// The listing of the catalog a request asks for, before it starts.
catalog_listing listing_of(const catalog_request& request) {
    catalog_listing listing;
    listing.volume = request.volume;
    listing.disc = request.source == catalog_source::disc;
    listing.directory = request.directory;
    listing.drive_index = request.drive_index;
    listing.drive_letter = request.drive_letter;
    listing.output = request.output;
    listing.policy = request.policy;
    listing.next_page = request.next_page;
    return listing;
}

// After the listing of a disc image on the command line, one line when
// sectors of the disc cannot be read: the listing alone shows a damaged
// dump as a good one. A disc in a real drive is not read through for it
// (minutes of a floppy drive); --map and --json tell the sectors anyway.
// The line belongs to the listing: a quiet run (/Q) lists nothing, and does
// not decode a whole flux dump for it.
void say_unreadable_sectors(const catalog_request& request) {
    if (!request.policy.batch || request.policy.quiet ||
        floppy_source_of(request.drive_index) != floppy_source::image) {
        return;
    }
    const std::vector<bool> unreadable = unreadable_sectors(request.drive_index, disc_volume_sectors(request.drive_index));
    const auto count = static_cast<unsigned>(std::count(unreadable.begin(), unreadable.end(), true));
    if (count == 0) { return; }
    std::array<char, 160> line{};
    std::snprintf(line.data(), line.size(), "%u sector%s of the disc in drive %c could not be read: --map shows which.\n",
                  count, count == 1 ? "" : "s", request.drive_letter);
    show_message(line.data());
}

}  // namespace

int catalog_list(const catalog_request& request) { return list_volume(listing_of(request), request.walk); }

int catalog_disc(const catalog_request& given) {
    catalog_request request = given;
    request.walk = catalog_walk::listing;
    const int result = catalog_list(request);
    if (result == 0 && !request.disc_map && request.output == catalog_output::lines) {
        say_unreadable_sectors(request);
    }
    if (!request.disc_map) { return result; }
    // A disc the listing could not read is the one a map diagnoses: it
    // is drawn of what can be read, and the listing's failure stands.
    const int drawn = disc_map_print(request.drive_index);
    return result != 0 ? result : drawn;
}

namespace {

// The listing of a disc or of an open directory file of
// `directory`; for the verify walk's JSON document it only fills the
// entries, which the walk completes.
int list_volume(const catalog_listing& start, catalog_walk walk) {
    catalog_listing listing = start;
    if (listing.policy.interactive()) { screen(0, display.main_attribute, 1, 24); }

    std::array<std::uint8_t, 256> label{};
    if (!listing.volume->read_sector(0, label)) {
        show_message("A read error has occurred.\n" + listing.volume->damage());
        if (says_why(listing)) { show_message(unreadable_label_hint(listing.drive_letter)); }
        // A damaged disc's document still tells which sectors read, as its
        // map shows them; the listing has failed all the same.
        if (listing.disc && listing.output == catalog_output::json && walk == catalog_walk::listing) {
            json_begin_unlabelled_disc(listing.drive_letter);
            json_add_sector_states(listing.drive_index, disc_volume_sectors(listing.drive_index));
            json_print();
        }
        return -1;
    }
    const bool json = listing.output == catalog_output::json;
    if (json) {
        if (listing.disc) {
            json_begin_disc(listing.drive_letter, label);
        } else {
            json_begin_directory(listing.directory, label, walk);
        }
    }
    place_cursor(0, 2, 0);
    print(listing, "VOLUME LABEL: ");
    print(listing, yuf_label_view{label}.volume_name());
    print(listing, "\n");
    print_header(listing);

    const directory_geometry geometry = yuf_parse_label(label);
    listing.name_table = geometry.next_sector;
    std::array<std::uint8_t, 256> sector{};
    for (std::uint32_t s = 0; s < geometry.length; ++s) {
        const std::uint32_t at = std::uint32_t{geometry.start} + s;
        if (!listing.volume->read_sector(at, sector)) {
            show_message("A read error has occurred.\n" + listing.volume->damage());
            if (says_why(listing)) {
                show_message(unreadable_directory_hint(yuf_label_view{label},
                                                       disc_volume_sectors(listing.drive_index),
                                                       listing.drive_letter, at));
            }
            return -1;
        }
        const int listed = catalog_sector(listing, sector);
        if (listed < 0) { return -1; }
        if (listed == 1) { break; }
    }
    if (json) {
        if (!listing.disc && !json_add_dos_names(*listing.volume, geometry)) {
            show_message("A read error has occurred.\n" + listing.volume->damage());
            return -1;
        }
        if (listing.disc) { json_add_sector_states(listing.drive_index, disc_volume_sectors(listing.drive_index)); }
        if (walk == catalog_walk::listing) { json_print(); }
    }
    return 0;
}

}  // namespace

void format_catalog_date(std::string& line, std::size_t column, std::span<const std::uint8_t, 6> date) {
    static constexpr std::array<std::string_view, 12> months = {
        "-Jan-", "-Feb-", "-Mar-", "-Apr-", "-May-", "-Jun-",
        "-Jul-", "-Aug-", "-Sep-", "-Oct-", "-Nov-", "-Dec-"};
    if (line.size() < column + 15) { line.resize(column + 15, ' '); }
    auto digit = [](unsigned nibble) { return static_cast<char>('0' + nibble); };
    auto tens = [](std::uint8_t b) { return static_cast<unsigned>(b >> 4); };
    auto units = [](std::uint8_t b) { return static_cast<unsigned>(b & 0x0F); };

    const unsigned month = tens(date[1]) * 10 + units(date[1]);
    if (month >= 1 && month <= 12) {
        line[column + 0] = tens(date[2]) == 0 ? ' ' : digit(tens(date[2]));
        line[column + 1] = digit(units(date[2]));
        put_field(line, column + 2, months[month - 1]);
        line[column + 7] = digit(tens(date[0]));
        line[column + 8] = digit(units(date[0]));
        line[column + 10] = digit(tens(date[3]));
        line[column + 11] = digit(units(date[3]));
        line[column + 12] = ':';
        line[column + 13] = digit(tens(date[4]));
        line[column + 14] = digit(units(date[4]));
    }
    line.resize(column + 15);  // the line ends after the time
}

}  // namespace kov
