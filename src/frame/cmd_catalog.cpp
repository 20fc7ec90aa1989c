// YUFCAT [directory | drive: | image] and VERIFY [directory | drive: | image]
// -- the catalog of a YUF disc or KOV directory, and the verify walk through
// the same front end.
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "disc/drive_services.h"
#include "disc/yuf_sectors.h"
#include "frame/command_line.h"
#include "frame/drive_hints.h"
#include "frame/image_argument.h"
#include "platform/screen/console.h"
#include "platform/dos/dos.h"
#include "platform/screen/keyboard.h"
#include "platform/machine.h"
#include "ui/operation_status.h"
#include "ui/process_state.h"
#include "ui/text.h"
#include "ui/screen.h"
#include "volume/catalog.h"
#include "ui/output_record.h"

namespace kov {

namespace {

// The YUF drive type of a bare drive argument: 1..3 for a YUF disc, 0 for a
// disc DOS reads (its KOV subsystem is listed). Exits on a drive it cannot use.
int drive_argument_type(catalog_walk walk, command_args arguments, const std::string& typed) {
    if (presets.catalog_path.size() != 2 || presets.catalog_path[0] < 'A' || presets.catalog_path[0] > 'Z') {
        usage_error(arguments, "Invalid parameter value!\n",
                    as_typed(typed) + " is not a drive: a drive is one letter A to Z and \":\"");
    }
    selected_drive.drive_letter = presets.catalog_path[0];
    selected_drive.drive_index = selected_drive.drive_letter - 'A';

    const drive_check check = check_drive(selected_drive.drive_index);
    if (check.ok()) { return 0; }
    if (check.state == drive_state::no_disc) {
        show_message("No disc in drive!\n");
        show_no_disc_hint();
        batch_exit(1);
    }
    // A verify walk does not probe: it fails as a probe that failed.
    const yuf_probe probe = walk == catalog_walk::verify ? yuf_probe{} : yuf_probe_drive(selected_drive.drive_index);
    if (probe.failed()) {
        show_message("Cannot access disc!\n");
        show_access_hint(walk == catalog_walk::verify ? 1 : 0);
        batch_exit(1);
    }
    return probe.type;
}

}  // namespace

void command_catalog(catalog_walk walk, command_args arguments) {
    const std::vector<std::string> names = plain_names(arguments);
    refuse_extra_names(arguments, names, 1, "one directory or drive");
    batch_wait(arguments);

    const bool given = !names.empty();
    const std::string typed = given ? names[0] : std::string(".");
    if (given && take_image_drive(typed, image_use::existing)) {
        presets.catalog_path = std::string(1, selected_drive.drive_letter) + ":";  // the disc in the drive it went into
    } else if (!take_preset(presets.catalog_path, typed)) {
        batch_exit(1);
    }
    if (presets.catalog_path == "." && !dos_exists(".")) {
        presets.catalog_path = std::string(1, static_cast<char>('A' + start_place.start_drive)) + ":";
    }
    // A drive letter in any case; a directory keeps the spelling typed.
    upcase_drive_letter(presets.catalog_path);
    terminate_directory(presets.catalog_path);

    const int yuf_type = last_char(presets.catalog_path) == ':' ? drive_argument_type(walk, arguments, typed) : 0;
    const int result = catalog_menu(walk, yuf_type != 0 ? catalog_source::disc : catalog_source::directory, output,
                                     selected_drive);
    // A floppy that DOS reads but whose KOV directory could not be listed
    // may be a FAT disc, whose files the program does not read.
    if (result != 0 && yuf_type == 0 && presets.catalog_path.size() == 2 && last_char(presets.catalog_path) == ':') {
        show_fat_disc_hint();
    }

    if (yuf_type != 0 && selected_drive.drive_index == start_place.start_drive) {
        std::array<char, 80> line{};
        std::snprintf(line.data(), line.size(), "Please insert a DOS disc in drive %c and press [Enter].\n",
                      selected_drive.drive_letter);
        console_write(line.data());
        // At the end of the input nobody can answer: the program ends.
        for (int key = dos_read_key(); key != key_enter && key != key_end_of_input; key = dos_read_key()) {}
    }
    // Asked for with --status, a finding left as it was is told by the exit
    // code, as fsck tells its own: 2.
    const bool unrepaired = walk == catalog_walk::verify && run_mode.verify_problems > 0;
    batch_exit(result != operation_ok ? 1 : unrepaired && output.status ? 2 : 0);
}

}  // namespace kov
