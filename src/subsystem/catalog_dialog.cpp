// The catalog's front end: which volume, the directory held and opened,
// and the hand-over to the listing core or to the verify walk (which Verify
// shares: given the verify walk, the chosen directory file goes to it
// instead of the listing).
#include "subsystem/catalog_dialog.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "disc/drive_services.h"
#include "disc/yuf_sectors.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "subsystem/catalog_sources.h"
#include "subsystem/directory_file.h"
#include "subsystem/directory_hold.h"
#include "subsystem/directory_problem.h"
#include "subsystem/verify_dialog.h"
#include "ui/help.h"
#include "ui/keys.h"
#include "ui/process_state.h"
#include "ui/prompts.h"
#include "ui/screen.h"
#include "volume/catalog_json.h"

namespace kov {

namespace {

constexpr int open_attempts = 4;
constexpr int scan_f3 = scan_f1 + 2;
constexpr int scan_f5 = scan_f1 + 4;

// F1 (YUF disc), F5 (KOV directory), F8, and their Shift keys.
constexpr std::string_view disc_type_keys = ";?BTX[";

// VERIFY with --json: the directory's document, each live entry with the
// status the verify walk found for it (the walk repairs nothing then).
int verify_as_json(dos_handle file, const catalog_request& request) {
    if (catalog_list(request) != 0) { return -1; }
    const verify_result verified = verify_asking(file, request.directory, json_set_status, request.policy);
    if (request.unrepaired) { request.unrepaired(verified.unrepaired); }
    if (verified.end == operation_end::failed) { return -1; }
    // An entry it could not probe is in the document as such; the run still fails.
    json_print();
    return verified.unchecked ? -1 : 0;
}

// The verify walk with its lines: -1 when it failed or left an entry unchecked.
int verify_with_lines(dos_handle file, const catalog_request& request) {
    const verify_result verified = verify_asking(file, request.directory, {}, request.policy);
    if (request.unrepaired) { request.unrepaired(verified.unrepaired); }
    return verified.end == operation_end::failed || verified.unchecked ? -1 : 0;
}

enum class directory_open { opened, not_held, not_opened };

// Holds the directory and opens its KOVYUF.DIR; says so when it cannot be
// opened (what was said also goes into `said`, for a --json document).
directory_open open_directory_file(const std::string& directory, catalog_walk walk, dos_file& file) {
    // A listing only reads; Verify may repair any entry it meets, so it
    // holds the directory for writing from the start.
    const lock_mode mode = walk == catalog_walk::verify ? lock_mode::exclusive : lock_mode::shared;
    if (kov_hold_directory(directory, mode, damaged_names::left_to_caller) != 0) { return directory_open::not_held; }
    const std::string path = directory + kov_directory_name;
    file = dos_file(dos_open(path, open_mode::read));
    if (file) { return directory_open::opened; }
    const dos_error error = dos_last_error();
    show_message("Cannot open file " + path + ".\n" +
                 directory_file_problem(directory, error, false, directory_file_use::read));
    return directory_open::not_opened;
}

// The opened KOV directory file, listed or verified. A walk that could not
// read the file whole says what is wrong with it.
int walk_directory_file(dos_file& file, const catalog_request& given) {
    const directory_volume_source volume(file.get(), given.directory);
    catalog_request request = given;
    request.volume = &volume;
    const std::string path = request.directory + kov_directory_name;
    std::array<std::uint8_t, 256> label{};
    if (!yuf_read_label(file.get(), label)) {
        show_message("Cannot read file " + path + ".\n" + directory_file_damage(file.get(), path));
        return -1;
    }
    const int result = request.walk == catalog_walk::listing
                           ? catalog_list(request)
                       : request.output == catalog_output::json
                           ? verify_as_json(file.get(), request)
                           : verify_with_lines(file.get(), request);
    file.close();
    return result == 0 ? 0 : -1;
}

// The interactive front end of a KOV directory: up to four directories are
// asked for until one opens.
int ask_directory_file(catalog_walk walk, const output_policy& policy) {
    if (walk == catalog_walk::listing) {
        clear_screen(0, display.main_attribute);
        show_title(scan_f3);
    }
    catalog_request request;
    request.walk = walk;
    request.policy = policy;
    request.next_page = catalog_pages(policy);
    dos_file file;
    for (int failures = 0;;) {
        presets.catalog_path.clear();
        if (ask_directory("Please type the name of the directory.\n", presets.catalog_path, empty_answer::refused) !=
            0) {
            return 0;
        }
        request.directory = presets.catalog_path;
        const directory_open opened = open_directory_file(request.directory, walk, file);
        if (opened == directory_open::opened) { break; }
        if (opened == directory_open::not_held) { return -1; }
        if (++failures == open_attempts) {
            std::array<char, 80> message{};
            std::snprintf(message.data(), message.size(),
                          "Sorry, after %d failures returning to the main menu.\n", failures);
            show_message(message.data());
            return -1;
        }
    }
    return walk_directory_file(file, request);
}

}  // namespace

int catalog_volume(const catalog_request& given) {
    catalog_request request = given;
    request.next_page = catalog_pages(request.policy);
    if (request.source == catalog_source::disc) {
        const disc_volume_source disc(request.drive_index);
        request.volume = &disc;
        return catalog_disc(request);
    }
    dos_file file;
    reset_catalog_document();  // a document of this run alone
    const kept_messages said;
    int result = -1;
    if (open_directory_file(request.directory, request.walk, file) == directory_open::opened) {
        result = walk_directory_file(file, request);
    }
    // With --json a failed run still answers with a document: one that says
    // it is not clean, and why, in the words shown on standard error.
    if (result != 0 && request.output == catalog_output::json && !json_document_printed()) {
        json_print_directory_failure(request.directory, said.text());
    }
    return result;
}

int catalog_menu(catalog_walk walk, catalog_source source, const output_policy& policy,
                 const drive_selection& given) {
    if (policy.batch) {
        catalog_request request;
        request.walk = walk;
        request.source = source;
        request.directory = presets.catalog_path;
        request.drive_index = given.drive_index;
        request.drive_letter = given.drive_letter;
        request.output = policy.json_document() ? catalog_output::json : catalog_output::lines;
        request.disc_map = policy.draws_map();
        request.policy = policy;
        return catalog_volume(request);
    }
    if (walk == catalog_walk::verify) { return ask_directory_file(walk, policy); }

    screen(0, display.main_attribute, 1, 24);
    show_softkeys(catalog_type_labels);
    set_cursor(0, 2, 0);
    console_write("Please insert a disc in a disc drive and select a disc type.\n");
    hide_cursor(0);

    int key = 0;
    for (;;) {
        key = read_fkey(disc_type_keys);
        run_mode.submenu_key = key;
        if (key == scan_f8) { return 0; }
        if (key < scan_shift_f1) { break; }
        show_help(0);
    }
    if (key == scan_f5) { return ask_directory_file(walk, policy); }

    // The YUF disc.
    clear_screen(0, display.main_attribute);
    show_title(scan_f3);
    drive_warning();
    const std::optional<drive_selection> drive = ask_drive("Please type the disc drive name.\n", drive_kind);
    if (!drive) { return 0; }
    if (drive->selected_drive_kind != hard_disc) {
        clear_work_area(display.main_attribute);
        set_cursor(0, 3, 0);
        std::array<char, 80> line{};
        std::snprintf(line.data(), line.size(),
                      "Please insert a disc into drive %c. Press [Enter] when you\n", drive->drive_letter);
        console_write(line.data());
        console_write("are ready, hit any other key to return to the main menu.\n");
        hide_cursor(0);
        if (ask_enter() == 0) { return 0; }
        // A disc DOS can read is listed as it is (and fails at its first read).
        if (!check_drive(drive->drive_index).ok() && yuf_probe_drive(drive->drive_index).failed()) {
            show_message("Cannot read the disc.\n");
            return 0;
        }
    }
    catalog_request request;
    request.source = catalog_source::disc;
    request.drive_index = drive->drive_index;
    request.drive_letter = drive->drive_letter;
    request.policy = policy;
    return catalog_volume(request);
}

int yuf_catalog(dos_handle handle, std::string_view directory, const output_policy& policy) {
    const directory_volume_source volume(handle, std::string(directory));
    catalog_request request;
    request.directory = std::string(directory);
    request.policy = policy;
    request.volume = &volume;
    request.next_page = catalog_pages(policy);
    return catalog_list(request);
}

std::function<bool()> catalog_pages(const output_policy& policy) {
    if (!policy.interactive()) { return {}; }
    return [] {
        show_line(0, display.main_attribute, 22, 35, "-- MORE --");
        if (wait_key_or_escape() == 1) { return false; }
        screen(0, display.main_attribute, 1, 24);
        set_cursor(0, 2, 0);
        return true;
    };
}

}  // namespace kov
