// Initialise: format a floppy track by track as a YUF disc, verify every
// track, check the last sector and write an empty volume.
#include "disc/format.h"

#include <array>
#include <cstdio>

#include "disc/drive_services.h"
#include "disc/yuf_sectors.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/host/run_locks.h"
#include "ui/process_state.h"
#include "ui/help.h"
#include "ui/keys.h"
#include "ui/prompts.h"
#include "ui/screen.h"
#include "volume/yuf_volume.h"

namespace kov {

namespace {

struct medium_row {
    int cylinders;
    int sides;
    std::uint32_t last_sector;  // the last logical sector of the formatted area
};

medium_row medium_of(int code) {
    switch (code) {
    case 2: return {70, 1, 1119};
    case 3: return {77, 2, 2463};
    default: return {40, 2, 1279};
    }
}

// F1, F3, F5, F8.
constexpr std::string_view medium_keys = ";=?B";

}  // namespace

int initialise_menu(const output_policy& policy) {
    lock_images_for_writing();
    drive_warning();
    const std::optional<drive_selection> drive = ask_drive("Please type the drive name to use to initialize a disc.\n");
    if (!drive) { return -1; }
    if (drive->selected_drive_kind == hard_disc || drive->selected_drive_kind == other_drive) {
        show_message("You can not format a hard disc or external floppy!\n");
        return -1;
    }
    console_printf("Please insert a floppy disc you want to format into drive %c.\n", drive->drive_letter);
    console_printf("Press [Enter] when you are ready, hit any other key to quit.\n");
    const int key = dos_read_key();
    if (key != key_enter) {
        if (key == 0) { dos_read_key(); }  // the scan code of an extended key
        return -1;
    }

    const drive_check check = check_drive(drive->drive_index);
    if (check.ok()) {
        const std::uint8_t media = check.media;
        if (media == 0xF8) {
            show_message("You can not format a hard disc!\n");
            return -1;
        }
        if (media == 0xFC || media == 0xFE) {
            show_message("You can not format a single sided disc!\n");
            return -1;
        }
    } else if (check.state == drive_state::no_disc) {
        show_message("There is no disc in drive.\n");
        return -1;
    }
    // Any other failure is a disc DOS cannot read: a YUF or an unformatted one.

    screen(0, display.main_attribute, 1, 24);
    presets.medium_type = select_medium();
    if (presets.medium_type > 0) {
        return format_disc({drive->drive_index, presets.medium_type, presets.interleave, policy});
    }
    return -1;
}

int select_medium() {
    show_softkeys(disc_medium_labels);
    set_cursor(0, 3, 0);
    console_printf("Please select a disc medium type.\n");
    console_printf("You need a built-in 3.5 inch drive to format a micro floppy.\n");
    console_printf("(F1) 3.5 inch single-sided micro floppy.\n");
    console_printf("(F3) 3.5 inch double-sided micro floppy.\n");
    console_printf("(F5) 5.25 inch double-sided mini floppy (360K).\n");
    console_printf("(F8) To exit this utility function.\n");
    const int key = read_fkey(medium_keys);
    clear_work_area(display.main_attribute);
    switch (key) {
    case scan_f1: return 2;
    case scan_f1 + 2: return 3;
    case scan_f1 + 4: return 1;
    default: return -1;
    }
}

int format_disc(const format_request& request) {
    const int drive = request.drive_index;
    if (drive >= 2 && yuf_probe_drive(drive).result == yuf_probe::found::not_yuf) {
        show_message("ERROR: you can't format a harddisc or external floppy.\n");
        return -1;
    }
    const medium_row medium = medium_of(request.medium_type);

    int row = 2;
    int column = 0;
    if (request.policy.batch) { get_cursor(0, row, column); }

    set_drive_type(drive, request.medium_type);
    save_param_vector();
    if (request.interleave > 0 && request.policy.batch) {
        console_printf("interleave is set at %d\n", interleave_step(request.interleave));
    }
    const interleave_table sectors = build_interleave(request.medium_type, request.interleave);

    for (int c = 0; c < medium.cylinders; ++c) {
        for (int h = 0; h < medium.sides; ++h) {
            set_cursor(0, row, column);
            if (!request.policy.quiet) { console_printf("Formatting track %d side %d        \n", c, h); }

            set_param_vector();
            if (format_one_track(drive, h, c, sectors) != 0) {
                show_message("Formatting failed.\n");
                restore_vectors();
                return -1;
            }
            if (!request.policy.quiet) { console_printf("Verifying track %d\n", c); }

            // A small copy buffer verifies only the first sectors of a track.
            const int n = copy_area.copy_buffer_size >= 4096 ? 16 : copy_area.copy_buffer_size / 256;
            restore_vectors();
            const auto first = static_cast<std::uint32_t>((c * medium.sides + h) * 16);
            if (!yuf_rsector(drive, copy_area.copy_buffer, first, n).ok()) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "Bad sector(s) on track %d this disc can't be used as a YUF disc.\n"
                              "You may be able to use it as a DOS disc.\r\n",
                              c);
                show_message(text);
                return -1;
            }
        }
    }

    if (!request.policy.batch) { set_cursor(0, 3, 0); }
    // The drive's table entry now describes the new format.
    yuf_probe_drive(drive);

    std::array<std::uint8_t, yuf_sector_size> sector{};
    if (!yuf_rsector(drive, sector, medium.last_sector, 1).ok()) {
        show_message("Formatting failed.\n");
        restore_vectors();
        return -1;
    }
    if (!request.policy.quiet) { console_printf("Creating a YUF directory.\n"); }
    if (!yuf_write_empty_disc(drive, request.medium_type).ok()) { return -1; }
    if (!request.policy.quiet) { console_printf("Formatting is completed.\n"); }
    return 0;
}

int interleave_step(int interleave) {
    if (interleave <= 0) { return interleave; }
    interleave &= 15;
    return interleave == 0 ? 1 : interleave;
}

interleave_table build_interleave(int medium_type, int interleave) {
    const int step = interleave > 0 ? interleave_step(interleave) : medium_type == 1 ? 2 : 1;
    const int first = medium_type == 3 ? 1 : 0;
    interleave_table table{};
    std::array<bool, 16> taken{};
    int p = 0;
    for (int i = 0; i < 16; ++i) {
        while (taken[static_cast<std::size_t>(p)]) { p = (p + 1) % 16; }
        table[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(i + first);
        taken[static_cast<std::size_t>(p)] = true;
        p = (p + step) % 16;
    }
    return table;
}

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
