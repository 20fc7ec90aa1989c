// Initialise: format a floppy track by track as a YUF disc, verify every
// track, check the last sector and have the empty volume written.
#include "disc/format.h"

#include <array>
#include <cstdio>

#include "disc/yuf_sectors.h"
#include "platform/screen/console.h"
#include "ui/process_state.h"
#include "ui/screen.h"

namespace kov {

namespace {

// The geometry decides both how far the track loop runs and where the last check reads. With 16
// sectors to a track, last_sector is cylinders * sides * 16 - 1, for example 77 * 2 * 16 - 1 =
// 2463, so the three values must be changed together.
struct medium_row {
    int cylinders;
    int sides;
    std::uint32_t last_sector;  // the last logical sector of the formatted area
};

// Any code other than 2 and 3 gets the 40-cylinder double-sided row, so an unknown medium type is
// formatted as type 1 and not refused.
medium_row medium_of(int code) {
    switch (code) {
    case 2: return {70, 1, 1119};
    case 3: return {77, 2, 2463};
    default: return {40, 2, 1279};
    }
}

// One track formatted and its sectors read back; false, with the message
// shown, when either fails.
bool format_and_verify(const format_request& request, const medium_row& medium, const interleave_table& sectors,
                       int c, int h) {
    const int drive = request.drive_index;
    if (!request.policy.quiet) { console_printf("Formatting track %d side %d        \n", c, h); }

    // The parameter vector is set only around the format call. Both outcomes restore it, the good
    // one before the track is read back.
    set_param_vector();
    if (format_one_track(drive, h, c, sectors) != 0) {
        show_message("Formatting failed.\n");
        restore_vectors();
        return false;
    }
    if (!request.policy.quiet) { console_printf("Verifying track %d\n", c); }

    // A small copy buffer verifies only the first sectors of a track.
    const int n = copy_area.copy_buffer_size >= 4096 ? 16 : copy_area.copy_buffer_size / 256;
    restore_vectors();
    // Logical sectors run through both sides of a cylinder before the next one: on a double-sided
    // medium, cylinder 5 side 1 starts at (5 * 2 + 1) * 16 = 176.
    const auto first = static_cast<std::uint32_t>((c * medium.sides + h) * 16);
    if (!yuf_rsector(drive, copy_area.copy_buffer, first, n).ok()) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Bad sector(s) on track %d this disc can't be used as a YUF disc.\n"
                      "You may be able to use it as a DOS disc.\r\n",
                      c);
        show_message(text);
        return false;
    }
    return true;
}

}  // namespace

operation_end format_disc(const format_request& request) {
    const int drive = request.drive_index;
    // Drives 0 and 1 are not probed here. A higher number is refused only when the probe answers
    // not_yuf.
    if (drive >= 2 && yuf_probe_drive(drive).result == yuf_probe::found::not_yuf) {
        show_message("ERROR: you can't format a harddisc or external floppy.\n");
        return operation_end::failed;
    }
    const medium_row medium = medium_of(request.medium_type);

    // Progress is rewritten in one place for every track: row 2 on the menu, or wherever the
    // cursor stands when a batch run starts.
    int row = 2;
    int column = 0;
    if (request.policy.batch) { get_cursor(0, row, column); }

    set_drive_type(drive, request.medium_type);
    save_param_vector();
    if (request.interleave > 0 && request.policy.batch) {
        console_printf("interleave is set at %d\n", interleave_step(request.interleave));
    }
    // One table serves the whole disc, since the sector order does not depend on cylinder or side.
    const interleave_table sectors = build_interleave(request.medium_type, request.interleave);

    for (int c = 0; c < medium.cylinders; ++c) {
        for (int h = 0; h < medium.sides; ++h) {
            set_cursor(0, row, column);
            if (!format_and_verify(request, medium, sectors, c, h)) { return operation_end::failed; }
        }
    }

    if (!request.policy.batch) { set_cursor(0, 3, 0); }
    // The drive's table entry now describes the new format.
    yuf_probe_drive(drive);

    // When the copy buffer holds less than 4096 bytes, the track checks stop short of sector 16,
    // so this is the first read of the disc's last sector.
    std::array<std::uint8_t, yuf_sector_size> sector{};
    if (!yuf_rsector(drive, sector, medium.last_sector, 1).ok()) {
        show_message("Formatting failed.\n");
        restore_vectors();
        return operation_end::failed;
    }
    if (!request.policy.quiet) { console_printf("Creating a YUF directory.\n"); }
    if (!request.write_empty_volume(drive, request.medium_type).ok()) { return operation_end::failed; }
    if (!request.policy.quiet) { console_printf("Formatting is completed.\n"); }
    return operation_end::done;
}

int interleave_step(int interleave) {
    if (interleave <= 0) { return interleave; }
    interleave &= 15;
    return interleave == 0 ? 1 : interleave;
}

// Deals the sector numbers out to the slots, step slots apart, and moves on to the next free slot
// when the target is taken. Type 1 with no interleave given has step 2: slots 0, 2, ... 14 are
// filled first, then 0 is taken and 1, 3, ... 15 follow, which gives 0, 8, 1, 9 and so on. Type 3
// numbers its sectors from 1, the others from 0.
interleave_table build_interleave(int medium_type, int interleave) {
    const int step = interleave > 0 ? interleave_step(interleave) : medium_type == 1 ? 2 : 1;
    const int first = medium_type == 3 ? 1 : 0;
    interleave_table table{};
    std::array<bool, 16> taken{};
    int p = 0;
    for (int i = 0; i < 16; ++i) {
        // This ends for any step, because at most 15 of the 16 slots are taken when a sector looks
        // for its place.
        while (taken[static_cast<std::size_t>(p)]) { p = (p + 1) % 16; }
        table[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(i + first);
        taken[static_cast<std::size_t>(p)] = true;
        p = (p + step) % 16;
    }
    return table;
}

// Builds four bytes for each slot, in physical order: cylinder, head, sector number, size code.
// Head comes before cylinder in the parameters, and as both are plain ints a swapped call would
// still compile. The result is format_track's, which the caller takes as success when it is 0.
int format_one_track(int drive, int head, int cylinder, const interleave_table& sectors) {
    std::array<std::uint8_t, 16 * 4> fields{};
    for (std::size_t s = 0; s < 16; ++s) {
        fields[s * 4 + 0] = static_cast<std::uint8_t>(cylinder);
        fields[s * 4 + 1] = static_cast<std::uint8_t>(head);
        fields[s * 4 + 2] = sectors[s];
        fields[s * 4 + 3] = 1;  // 256-byte sectors
    }
    return format_track(drive, 16, head, cylinder, fields);
}

}  // namespace kov
