// YUFCAT [directory | drive: | image ...] and VERIFY [directory | drive: |
// image ...] -- the catalog of YUF discs or KOV directories, and the verify
// walk through the same front end; several names are done in turn.
#include <array>
#include <cstdio>
#include <optional>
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
#include "subsystem/catalog_dialog.h"
#include "volume/catalog_json.h"
#include "ui/output_record.h"

namespace kov {

namespace {

// The YUF drive type of a bare drive argument: 1..3 for a YUF disc, 0 for a
// disc DOS reads (its KOV subsystem is listed); nothing, after its message,
// for a drive it cannot use.
std::optional<int> drive_argument_type(catalog_walk walk, command_args arguments, const std::string& typed) {
    if (presets.catalog_path.size() != 2 || presets.catalog_path[0] < 'A' || presets.catalog_path[0] > 'Z') {
        show_message("Invalid parameter value!\n");
        show_message(usage_line(arguments[1], as_typed(typed) + " is not a drive: a drive is one letter A to Z and \":\""));
        return std::nullopt;
    }
    selected_drive.drive_letter = presets.catalog_path[0];
    selected_drive.drive_index = selected_drive.drive_letter - 'A';

    const drive_check check = check_drive(selected_drive.drive_index);
    if (check.ok()) { return 0; }
    if (check.state == drive_state::no_disc) {
        show_message("No disc in drive!\n");
        show_no_disc_hint();
        return std::nullopt;
    }
    // A verify walk does not probe: it fails as a probe that failed.
    const yuf_probe probe = walk == catalog_walk::verify ? yuf_probe{} : yuf_probe_drive(selected_drive.drive_index);
    if (probe.failed()) {
        show_message("Cannot access disc!\n");
        show_access_hint(walk == catalog_walk::verify ? 1 : 0);
        return std::nullopt;
    }
    return probe.type;
}

// The catalog or verify of one directory, drive or image (`typed`; "." when
// none was given); 1 when it failed, else 0. A verify walk adds what it
// found and left unrepaired to `unrepaired`.
int catalog_one(catalog_walk walk, command_args arguments, const std::string& typed, bool given, int& unrepaired) {
    if (given && take_image_drive(typed, image_use::existing)) {
        presets.catalog_path = std::string(1, selected_drive.drive_letter) + ":";  // the disc in the drive it went into
    } else if (!take_preset(presets.catalog_path, typed)) {
        return 1;
    }
    if (presets.catalog_path == "." && !dos_exists(".")) {
        presets.catalog_path = std::string(1, static_cast<char>('A' + start_place.start_drive)) + ":";
    }
    // A drive letter in any case; a directory keeps the spelling typed.
    upcase_drive_letter(presets.catalog_path);
    terminate_directory(presets.catalog_path);

    int yuf_type = 0;
    if (last_char(presets.catalog_path) == ':') {
        const std::optional<int> type = drive_argument_type(walk, arguments, typed);
        if (!type) { return 1; }
        yuf_type = *type;
    }
    catalog_request request;
    request.walk = walk;
    request.source = yuf_type != 0 ? catalog_source::disc : catalog_source::directory;
    request.directory = presets.catalog_path;
    request.drive_index = selected_drive.drive_index;
    request.drive_letter = selected_drive.drive_letter;
    request.output = output.json_document() ? catalog_output::json : catalog_output::lines;
    request.disc_map = output.draws_map();
    request.policy = output;
    request.unrepaired = [&unrepaired](int count) { unrepaired += count; };
    const int result = catalog_volume(request);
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
    return result != operation_ok ? 1 : 0;
}

}  // namespace

int command_catalog(catalog_walk walk, command_args arguments) {
    const std::vector<std::string> names = plain_names(arguments);
    batch_wait(arguments);

    int failed = 0;
    int problems = 0;  // findings of the verify walks left unrepaired
    // Several JSON documents are one a line.
    json_print_one_line(names.size() > 1);
    if (names.size() <= 1) {
        failed = catalog_one(walk, arguments, names.empty() ? std::string(".") : names[0], !names.empty(), problems);
    } else {
        // Each in turn, under a heading of its own.
        name_rounds rounds;
        for (std::size_t i = 0; i < names.size(); ++i) {
            show_name_heading(i, names[i]);
            failed |= catalog_one(walk, arguments, names[i], true, problems);
            failed |= rounds.next();
        }
    }
    // Asked for with --status, a finding left as it was is told by the exit
    // code, as fsck tells its own: 2.
    const bool unrepaired = walk == catalog_walk::verify && problems > 0;
    return failed != 0 ? 1 : unrepaired && output.status ? 2 : 0;
}

}  // namespace kov
