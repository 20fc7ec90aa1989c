// The disc map: which sectors the label, the directory and each file hold,
// which lie free or only under purged entries, and which the disc could not
// read. Every sector is read once, a track at a time; a track that fails is
// read again sector by sector to find the bad ones. A disc that cannot be
// read whole is drawn as far as it can be: a sector no readable directory
// entry accounts for is "not known" rather than free.
#include "volume/disc_map.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <string_view>

#include "disc/yuf_sectors.h"
#include "platform/screen/console.h"
#include "platform/machine.h"
#include "volume/disc_diagnosis.h"
#include "volume/yuf_volume.h"

namespace kov {

namespace {

// Turns the state of one disc into a printable picture: disc_map_print gets a disc_layout from
// read_disc_layout and passes it to draw_disc_map, which returns the finished text. The drawing
// half does no disc access. There build_map first settles the holder, glyph and colour of each
// sector, and draw_rows and draw_figures work from that result. draw_key goes through the entries
// itself, so it has to number the live ones in the same order as build_map, or its letters would
// not match the rows.
constexpr std::uint32_t sectors_per_track = 16;

// What holds a sector; a file is its index among the live entries (>= 0).
constexpr int holder_free = -1;
constexpr int holder_label = -2;
constexpr int holder_spare = -3;
constexpr int holder_directory = -4;
constexpr int holder_twice = -5;  // two of the above claim it

constexpr char glyph_label = '#';
constexpr char glyph_spare = ':';
constexpr char glyph_directory = '=';
constexpr char glyph_purged = '-';
constexpr char glyph_free = '.';
constexpr char glyph_unreadable = '!';
constexpr char glyph_recovered = '~';   // read whole only from a later revolution
constexpr char glyph_twice = '*';
constexpr char glyph_unknown = '?';     // no directory that could be read says
constexpr char glyph_more_files = '&';  // the files after the 62nd share one key

// Colours (SGR parameters) of the kinds of sector; files take turns.
constexpr std::string_view colour_system = "1;36";
constexpr std::string_view colour_purged = "90";
constexpr std::string_view colour_unreadable = "1;97;41";
constexpr std::string_view colour_recovered = "1;30;43";
constexpr std::string_view colour_twice = "1;91";
constexpr std::string_view colour_unknown = "1;90";
constexpr std::array<std::string_view, 6> colour_files = {"32", "33", "35", "92", "93", "95"};

// The index is zero-based: 0 gives 'A', 26 'a', 52 '0' and 61 '9'; from 62 on the key no longer
// identifies one file.
char file_key(std::size_t index) {
    if (index < 26) { return static_cast<char>('A' + index); }
    if (index < 52) { return static_cast<char>('a' + (index - 26)); }
    if (index < 62) { return static_cast<char>('0' + (index - 52)); }
    return glyph_more_files;
}

std::string_view medium_name(int drive_type) {
    switch (drive_type) {
        case 2: return "3.5-inch single-sided";
        case 3: return "3.5-inch double-sided";
        default: return "5.25-inch";
    }
}

// The sectors of the disc, each with its holder and glyph.
struct sector_map {
    std::vector<int> holder;
    // Kept apart from holder, so a live file lying over a purged run is still its only holder and
    // does not turn into holder_twice.
    std::vector<bool> purged;  // a purged entry's run covers it
    std::vector<char> glyph;
    std::vector<std::string_view> colour;  // empty: the terminal's own
};

void claim(sector_map& map, std::uint32_t first, std::uint64_t count, int who) {
    // Summed in 64 bits because a start and length from the disc could wrap in 32, then clipped to
    // the map: start 2460 with length 10 on 2464 sectors marks 2460 to 2463, and a start past the
    // end marks nothing.
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{first} + count, map.holder.size());
    for (std::uint64_t s = first; s < end; ++s) {
        int& holder = map.holder[static_cast<std::size_t>(s)];
        // A sector already marked holder_twice is not free either, so a third claim leaves it as
        // it is.
        holder = holder == holder_free ? who : holder_twice;
    }
}

bool is_recovered(const disc_layout& layout, std::size_t s) {
    return s < layout.recovered.size() && layout.recovered[s];
}

std::uint32_t recovered_count(const disc_layout& layout) {
    return static_cast<std::uint32_t>(std::count(layout.recovered.begin(), layout.recovered.end(), true));
}

sector_map build_map(const disc_layout& layout) {
    sector_map map;
    const std::size_t n = layout.sectors;
    map.holder.assign(n, holder_free);
    map.purged.assign(n, false);
    claim(map, 0, 1, holder_label);
    if (layout.directory_known()) {
        if (layout.directory_start > 1) { claim(map, 1, layout.directory_start - 1, holder_spare); }
        claim(map, layout.directory_start, layout.directory_length, holder_directory);
    }
    int file = 0;
    for (const map_entry& entry : layout.entries) {
        if (entry.type == type_purged) {
            const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{entry.start} + entry.length, n);
            for (std::uint64_t s = entry.start; s < end; ++s) { map.purged[static_cast<std::size_t>(s)] = true; }
            continue;
        }
        claim(map, entry.start, entry.length, file++);
    }
    map.glyph.assign(n, glyph_free);
    map.colour.assign(n, {});
    for (std::size_t s = 0; s < n; ++s) {
        const int holder = map.holder[s];
        char& glyph = map.glyph[s];
        std::string_view& colour = map.colour[s];
        if (holder >= 0) {
            glyph = file_key(static_cast<std::size_t>(holder));
            colour = colour_files[static_cast<std::size_t>(holder) % colour_files.size()];
        } else if (holder == holder_label || holder == holder_spare || holder == holder_directory) {
            glyph = holder == holder_label ? glyph_label : holder == holder_spare ? glyph_spare : glyph_directory;
            colour = colour_system;
        } else if (holder == holder_twice) {
            glyph = glyph_twice;
            colour = colour_twice;
        } else if (map.purged[s]) {
            glyph = glyph_purged;
            colour = colour_purged;
        } else if (!layout.directory_complete()) {
            glyph = glyph_unknown;
            colour = colour_unknown;
        }
        if (is_recovered(layout, s)) {
            glyph = glyph_recovered;
            colour = colour_recovered;
        }
        if (s < layout.unreadable.size() && layout.unreadable[s]) {
            glyph = glyph_unreadable;
            colour = colour_unreadable;
        }
    }
    return map;
}

// Appends text in a colour (none: as it is).
void put_coloured(std::string& out, std::string_view text, std::string_view colour, bool use_colour) {
    if (!use_colour || colour.empty()) {
        out += text;
        return;
    }
    out += "\x1b[";
    out += colour;
    out += 'm';
    out += text;
    out += "\x1b[0m";
}

std::string format_text(const char* format, auto... values) {
    // snprintf cuts the result at 159 characters. The values pass through C varargs, so each must
    // match its conversion, hence the callers' casts for %llu and c_str() for %s.
    std::array<char, 160> text{};
    std::snprintf(text.data(), text.size(), format, values...);
    return text.data();
}

void draw_rows(std::string& out, const disc_layout& layout, const sector_map& map, bool colour) {
    out += "SECTOR  CYL HEAD  0123456789ABCDEF\n";
    for (std::uint32_t first = 0; first < layout.sectors; first += sectors_per_track) {
        const std::uint32_t track = first / sectors_per_track;
        // Type 2 has one head, so track and cylinder are the same. Sector 48 is track 3: cylinder
        // 3, head 0 on type 2, but cylinder 1, head 1 on the others.
        const std::uint32_t cylinder = layout.drive_type == 2 ? track : track / 2;
        const std::uint32_t head = layout.drive_type == 2 ? 0 : track % 2;
        out += format_text("%6u  %3u %4u  ", first, cylinder, head);
        const std::uint32_t end = std::min(first + sectors_per_track, layout.sectors);
        // One colour sequence per run of sectors of the same colour.
        for (std::uint32_t s = first; s < end;) {
            std::uint32_t run_end = s + 1;
            // Compares colours, not holders: label, spare and directory share one colour, so a
            // first row with the directory in sectors 2 to 15 needs a single sequence.
            while (run_end < end && map.colour[run_end] == map.colour[s]) { ++run_end; }
            put_coloured(out, std::string_view(&map.glyph[s], run_end - s), map.colour[s], colour);
            s = run_end;
        }
        out += '\n';
    }
}

void draw_key(std::string& out, const disc_layout& layout, bool colour) {
    struct kind {
        char glyph;
        std::string_view colour;
        std::string_view meaning;
    };
    static constexpr std::array<kind, 7> kinds = {{{glyph_label, colour_system, "label"},
                                                   {glyph_spare, colour_system, "spare"},
                                                   {glyph_directory, colour_system, "directory"},
                                                   {glyph_purged, colour_purged, "purged"},
                                                   {glyph_free, "", "free"},
                                                   {glyph_unreadable, colour_unreadable, "unreadable"},
                                                   {glyph_twice, colour_twice, "claimed twice"}}};
    static constexpr kind unknown = {glyph_unknown, colour_unknown, "not known"};
    static constexpr kind recovered = {glyph_recovered, colour_recovered, "recovered from a later revolution"};
    out += "KEY:";
    const auto put_kind = [&](const kind& k) {
        out += "  ";
        put_coloured(out, std::string_view(&k.glyph, 1), k.colour, colour);
        out += ' ';
        out += k.meaning;
    };
    for (const kind& k : kinds) { put_kind(k); }
    if (!layout.directory_complete()) { put_kind(unknown); }
    if (recovered_count(layout) != 0) { put_kind(recovered); }
    out += '\n';

    std::size_t file = 0;
    for (const map_entry& entry : layout.entries) {
        const bool purged = entry.type == type_purged;
        const char key = purged ? glyph_purged : file_key(file);
        const std::string_view key_colour =
            purged ? colour_purged : colour_files[file % colour_files.size()];
        if (!purged) { ++file; }
        out += "  ";
        put_coloured(out, std::string_view(&key, 1), key_colour, colour);
        out += "  ";
        // The name as the catalog shows it; a purged entry's name is not shown.
        out += purged ? std::string("(purged)  ") : output_text_of(entry.name);
        out += format_text(" %-5s", type_name(entry.type).c_str());
        const std::uint64_t end = std::uint64_t{entry.start} + entry.length;
        if (entry.length == 0) {
            out += format_text(" %11s", "-");
        } else {
            out += format_text(" %5u-%-5llu", entry.start, static_cast<unsigned long long>(end - 1));
        }
        out += format_text(" %5u sector%s", entry.length, entry.length == 1 ? "" : "s");
        if (end > layout.sectors) {
            const std::uint64_t past = end - std::max<std::uint64_t>(entry.start, layout.sectors);
            out += format_text(", %llu past the end of the disc", static_cast<unsigned long long>(past));
        }
        out += '\n';
    }
}

void draw_figures(std::string& out, const disc_layout& layout, const sector_map& map) {
    std::uint32_t used = 0;
    std::uint32_t purged = 0;
    std::uint32_t free = 0;
    std::uint32_t unreadable = 0;
    std::uint32_t unknown = 0;
    std::uint32_t largest_run = 0;
    std::uint32_t run = 0;
    for (std::size_t s = 0; s < layout.sectors; ++s) {
        const bool bad = s < layout.unreadable.size() && layout.unreadable[s];
        if (bad) { ++unreadable; }
        const bool is_free = map.holder[s] == holder_free && !map.purged[s] && layout.directory_complete();
        if (map.holder[s] != holder_free) {
            ++used;
        } else if (map.purged[s]) {
            ++purged;
        } else if (is_free) {
            ++free;
        } else {
            ++unknown;
        }
        // A free run is room a file could be written to: it must read back.
        run = is_free && !bad ? run + 1 : 0;
        largest_run = std::max(largest_run, run);
    }
    out += format_text("Sectors: %u used, %u free (largest free run %u), %u purged, %u unreadable", used, free,
                       largest_run, purged, unreadable);
    if (const std::uint32_t recovered = recovered_count(layout); recovered != 0) {
        out += format_text(", %u recovered from a later revolution", recovered);
    }
    out += unknown != 0 ? format_text(", %u not known.\n", unknown) : std::string(".\n");
}

// What kept the map from knowing what a sector holds.
void draw_notes(std::string& out, const disc_layout& layout) {
    if (!layout.label_read) {
        out += "Sector 0, the label, could not be read: where the directory lies is not known.\n";
        return;
    }
    if (layout.fault != label_fault::none) {
        out += "Sector 0 " + label_fault_text(yuf_label_view{layout.label}, layout.sectors) + ".\n";
        return;
    }
    for (const std::uint32_t sector : layout.lost_directory_sectors) {
        const std::uint32_t first_slot = (sector - layout.directory_start) * entries_per_sector;
        out += format_text("Directory sector %u could not be read: the files of slots %u-%u are not known.\n", sector,
                           first_slot, first_slot + entries_per_sector - 1);
    }
}

// The entries of the directory up to its end marker, each in its slot; a
// sector that cannot be read is noted and its slots skipped.
void read_directory(int drive, disc_layout& layout) {
    std::array<std::uint8_t, 256> sector{};
    for (std::uint32_t d = 0; d < layout.directory_length; ++d) {
        const std::uint32_t at = layout.directory_start + d;
        if (!yuf_rsector(drive, sector, at, 1).ok()) {
            layout.lost_directory_sectors.push_back(at);
            continue;
        }
        for (int k = 0; k < entries_per_sector; ++k) {
            const yuf_dir_entry entry = entry_at(sector, k);
            if (entry.type() == type_end) { return; }
            const auto slot = d * entries_per_sector + static_cast<std::uint32_t>(k);
            layout.entries.push_back({std::string(entry.name()), entry.type(), slot, entry.start(), entry.length()});
        }
    }
}

}  // namespace

std::vector<bool> unreadable_sectors(int drive, std::uint32_t sectors) {
    std::vector<bool> unreadable(sectors, false);
    std::array<std::uint8_t, 256> sector{};
    std::vector<std::uint8_t> track(sectors_per_track * 256);
    for (std::uint32_t first = 0; first < sectors; first += sectors_per_track) {
        const auto count = static_cast<int>(std::min(sectors_per_track, sectors - first));
        if (yuf_rsector(drive, track, first, count).ok()) { continue; }
        for (std::uint32_t s = first; s < first + static_cast<std::uint32_t>(count); ++s) {
            unreadable[s] = !yuf_rsector(drive, sector, s, 1).ok();
        }
    }
    return unreadable;
}

disc_layout read_disc_layout(int drive) {
    disc_layout layout;
    layout.drive_type = drive >= 0 && drive < 16 ? sector_state.drive_type_table[static_cast<std::size_t>(drive)] : 1;
    layout.sectors = disc_volume_sectors(drive);

    layout.label_read = yuf_rsector(drive, layout.label, 0, 1).ok();
    if (layout.label_read) {
        // The walk takes start and length as every reader does: their low 16 bits.
        const yuf_label_view label{layout.label};
        layout.fault = yuf_label_fault(label, layout.sectors);
        layout.directory_start = label.directory_start();
        layout.directory_length = label.directory_length();
        if (layout.directory_known()) { read_directory(drive, layout); }
    }

    layout.unreadable = unreadable_sectors(drive, layout.sectors);
    // A flux or bitstream image knows which sectors only a later revolution
    // gave; every other disc answers "unknown" for the label and is not asked on.
    if (yuf_sector_quality(drive, 0) != read_quality::unknown) {
        layout.recovered.assign(layout.sectors, false);
        for (std::uint32_t s = 0; s < layout.sectors; ++s) {
            layout.recovered[s] = !layout.unreadable[s] && yuf_sector_quality(drive, s) == read_quality::recovered;
        }
    }
    return layout;
}

std::string draw_disc_map(const disc_layout& layout, bool colour) {
    const sector_map map = build_map(layout);
    std::string out = "\n";
    out += format_text("DISC MAP: %u sectors, %u tracks of %u (%s)\n", layout.sectors,
                       (layout.sectors + sectors_per_track - 1) / sectors_per_track, sectors_per_track,
                       std::string(medium_name(layout.drive_type)).c_str());
    draw_rows(out, layout, map, colour);
    draw_key(out, layout, colour);
    draw_figures(out, layout, map);
    draw_notes(out, layout);
    return out;
}

int disc_map_print(int drive) {
    output_write_host(draw_disc_map(read_disc_layout(drive), output_wants_colour()));
    return 0;
}

}  // namespace kov
