// Copies a YUF disc onto another sector for sector. The whole source is
// read first: what did not read is known before the destination is
// touched, so a destination that cannot mark damage is refused with
// nothing written. Then every track of the destination is formatted on the
// source's layout, in the sector order the source's medium keeps, and
// every sector is written.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "copy/copies.h"
#include "disc/format.h"
#include "disc/yuf_sectors.h"
#include "subsystem/scratch_text.h"
#include "platform/screen/console.h"
#include "ui/long_step.h"
#include "ui/screen.h"

namespace kov {
namespace {

struct medium_layout {
    int cylinders;
    int sides;
    [[nodiscard]] std::uint32_t sectors() const { return static_cast<std::uint32_t>(cylinders * sides * 16); }
};

medium_layout layout_of(int type) {
    switch (type) {
    case 2: return {70, 1};
    case 3: return {77, 2};
    default: return {40, 2};
    }
}

// A sector that did not read on the source, and what it is written as.
struct unread_sector {
    std::uint32_t sector;
    int status;
};

// The data of a sector that did not read: a text no disc holds by chance,
// that names the sector, repeated over the sector.
std::array<std::uint8_t, yuf_sector_size> marker_for(std::uint32_t sector) {
    char text[64];
    const int n = std::snprintf(text, sizeof text, "*** SECTOR %u DID NOT READ ON THE SOURCE DISC *** ",
                                static_cast<unsigned>(sector));
    std::array<std::uint8_t, yuf_sector_size> data{};
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(text[i % static_cast<std::size_t>(n)]);
    }
    return data;
}

// The sectors as a list of numbers, a run of consecutive ones as "first-last".
std::string sector_list(const std::vector<unread_sector>& sectors) {
    std::string text;
    for (std::size_t i = 0; i < sectors.size();) {
        std::size_t last = i;
        while (last + 1 < sectors.size() && sectors[last + 1].sector == sectors[last].sector + 1) { ++last; }
        if (!text.empty()) { text += ", "; }
        text += std::to_string(sectors[i].sector);
        if (last > i) { text += "-" + std::to_string(sectors[last].sector); }
        i = last + 1;
    }
    return text;
}

// The whole source into `image`, a track at a time; a track that fails is
// read again sector by sector, and what does not read is put in `unread`.
// False when the disc went (a time-out) or the run is stopping.
bool read_source(int drive, const medium_layout& layout, std::vector<std::uint8_t>& image,
                 std::vector<unread_sector>& unread) {
    image.assign(static_cast<std::size_t>(layout.sectors()) * yuf_sector_size, 0);
    for (std::uint32_t first = 0; first < layout.sectors(); first += 16) {
        if (long_step_stopping()) { return false; }
        const std::span<std::uint8_t> track(image.data() + std::size_t{first} * yuf_sector_size, 16 * yuf_sector_size);
        if (yuf_rsector(drive, track, first, 16).ok()) { continue; }
        for (std::uint32_t k = 0; k < 16; ++k) {
            const auto sector = track.subspan(std::size_t{k} * yuf_sector_size, yuf_sector_size);
            if (const sector_transfer read = yuf_rsector(drive, sector, first + k, 1); !read.ok()) {
                if (read.bios_status == 0x80) { return false; }  // the disc went
                unread.push_back({first + k, read.bios_status});
            }
        }
    }
    return true;
}

// The order of a track's sectors on the destination: the source's where its
// medium keeps a complete one, else the medium's own interleave.
interleave_table order_for(int source_drive, std::uint32_t first, int type, int interleave) {
    if (interleave <= 0) {
        const std::vector<int> order = yuf_track_order(source_drive, first);
        const int base = type == 3 ? 1 : 0;
        std::vector<int> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        bool complete = sorted.size() == 16;
        for (std::size_t i = 0; complete && i < 16; ++i) { complete = sorted[i] == base + static_cast<int>(i); }
        if (complete) {
            interleave_table table{};
            std::transform(order.begin(), order.end(), table.begin(), [](int s) { return static_cast<std::uint8_t>(s); });
            return table;
        }
    }
    return build_interleave(type, interleave);
}

int format_destination(const yuf_to_yuf_request& request, int type, const medium_layout& layout) {
    set_drive_type(request.dest_drive, type);
    save_param_vector();
    for (int c = 0; c < layout.cylinders; ++c) {
        for (int h = 0; h < layout.sides; ++h) {
            if (long_step_stopping()) { return -1; }
            const auto first = static_cast<std::uint32_t>((c * layout.sides + h) * 16);
            const interleave_table order = order_for(request.source_drive, first, type, request.interleave);
            set_param_vector();
            const int status = format_one_track(request.dest_drive, h, c, order);
            restore_vectors();
            if (status != 0) { return -1; }
        }
    }
    return 0;
}

// Every sector onto the destination: whole tracks where all read, the
// unread ones marked damaged (or filled with the marker when `marks` is false).
int write_destination(const yuf_to_yuf_request& request, const medium_layout& layout,
                      std::span<const std::uint8_t> image, const std::vector<unread_sector>& unread, bool marks) {
    std::size_t next_unread = 0;
    for (std::uint32_t first = 0; first < layout.sectors(); first += 16) {
        if (long_step_stopping()) { return -1; }
        const auto track = image.subspan(std::size_t{first} * yuf_sector_size, 16 * yuf_sector_size);
        if (next_unread == unread.size() || unread[next_unread].sector >= first + 16) {
            if (!yuf_wsector(request.dest_drive, track, first, 16).ok()) { return -1; }
            continue;
        }
        for (std::uint32_t k = 0; k < 16; ++k) {
            const std::uint32_t sector = first + k;
            sector_transfer written;
            if (next_unread < unread.size() && unread[next_unread].sector == sector) {
                ++next_unread;
                const auto marker = marker_for(sector);
                written = marks ? yuf_wsector_damaged(request.dest_drive, marker, sector)
                                : yuf_wsector(request.dest_drive, marker, sector, 1);
            } else {
                written = yuf_wsector(request.dest_drive, track.subspan(std::size_t{k} * yuf_sector_size, yuf_sector_size),
                                      sector, 1);
            }
            if (!written.ok()) { return -1; }
        }
    }
    return 0;
}

// The medium type of the source disc, when the destination can take a copy
// of it; nothing after the message. A disc that carries a YUF format keeps
// its medium: it can only take a copy of a disc of the same layout. Any
// other disc a drive takes (a new image, an unformatted one) is formatted
// for the copy.
std::optional<int> copy_medium(const yuf_to_yuf_request& request) {
    const yuf_probe source = yuf_probe_drive(request.source_drive);
    if (source.failed()) {
        show_message(scratch_text("A read error has occurred while reading drive %c.\n", request.source_letter));
        return std::nullopt;
    }
    if (!source.is_yuf()) {
        show_message(scratch_text("The disc in drive %c is not an XR YUF disc.\n", request.source_letter));
        return std::nullopt;
    }
    const yuf_probe dest = yuf_probe_drive(request.dest_drive);
    if (dest.result == yuf_probe::found::not_yuf) {
        show_message(scratch_text("The disc in drive %c is not an XR YUF disc.\n", request.dest_letter));
        return std::nullopt;
    }
    if (dest.is_yuf() && dest.type != source.type) {
        show_message(scratch_text("The disc in drive %c is a YUF disc of medium type %d; the disc in drive %c is of "
                                  "type %d. Use a disc of the same medium, or a new disc image.\n",
                                  request.dest_letter, dest.type, request.source_letter, source.type));
        return std::nullopt;
    }
    return source.type;
}

}  // namespace

operation_end copy_yuf_to_yuf(const yuf_to_yuf_request& request) {
    const std::optional<int> medium = copy_medium(request);
    if (!medium) { return operation_end::failed; }
    const int type = *medium;

    if (!request.policy.quiet) {
        console_printf("Source: YUF disc in drive %c:\nDestination: YUF disc in drive %c:\n", request.source_letter,
                       request.dest_letter);
    }
    const medium_layout layout = layout_of(type);
    std::vector<std::uint8_t> image;
    std::vector<unread_sector> unread;
    if (!read_source(request.source_drive, layout, image, unread)) {
        show_message(scratch_text("A read error has occurred while reading drive %c.\n", request.source_letter));
        return operation_end::failed;
    }
    const bool marks = yuf_marks_damage(request.dest_drive);
    if (!unread.empty() && !marks && !request.fill_damaged) {
        show_message(scratch_text("The disc in drive %c cannot mark sectors that do not read; nothing was written.\n"
                                  "Sectors that did not read on the disc in drive %c: %s.\n"
                                  "/F writes them full of a marker text instead.\n",
                                  request.dest_letter, request.source_letter, sector_list(unread).c_str()));
        return operation_end::failed;
    }

    const std::string write_error =
        scratch_text("An error has occurred while writing to the YUF disc in drive %c.\n", request.dest_letter);
    if (format_destination(request, type, layout) != 0) {
        show_message("Formatting failed.\n");
        return operation_end::failed;
    }
    yuf_probe_drive(request.dest_drive);  // the drive's table entry now describes the copy
    if (write_destination(request, layout, image, unread, marks) != 0) {
        show_message(write_error);
        return operation_end::failed;
    }

    if (!request.policy.quiet) {
        console_write("YUF disc to YUF disc copy is complete.\n");
        console_printf("Number of sectors copied is %u.\n", static_cast<unsigned>(layout.sectors()));
    }
    if (!unread.empty()) {
        const std::string list = sector_list(unread);
        console_write(marks ? "Sectors that did not read on the source, marked so on the copy: " + list + ".\n"
                            : "Sectors that did not read on the source, filled with a marker text on the copy: " +
                                  list + ".\n");
    }
    return operation_end::done;
}

}  // namespace kov
