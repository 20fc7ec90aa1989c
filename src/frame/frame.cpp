// The program frame: start-up, the critical-error policy, the copy buffer,
// the main menu with its dispatch, and the exit path.
#include "frame/frame.h"
#include "frame/main_menu.h"

#include <algorithm>
#include <array>

#include "copy/copy_dialog.h"
#include "disc/directory_locks.h"
#include "disc/format_dialog.h"
#include "disc/start_directory.h"
#include "exchange/checkin_dialog.h"
#include "exchange/checkout_dialog.h"
#include "frame/command_line.h"
#include "frame/memory_guard.h"
#include "frame/start_up.h"
#include "platform/screen/console.h"
#include "platform/dos/dos.h"
#include "platform/screen/keyboard.h"
#include "platform/machine.h"
#include "platform/host/stop_signals.h"
#include "platform/screen/terminal.h"
#include "ui/process_state.h"
#include "subsystem/pack_dialog.h"
#include "ui/help.h"
#include "ui/keys.h"
#include "ui/output_record.h"
#include "ui/screen.h"
#include "subsystem/catalog_dialog.h"
#include "volume/yuf_volume.h"

namespace kov {
namespace {

// Allowed keys of the main menu: F1..F8 and Shift+F1..F8.
constexpr std::string_view main_menu_keys = ";<=>?@ABTUVWXYZ[";

// The banner fills row 0 up to its last column (79 characters: the 80th
// would wrap the cursor); row 0 is blanked first, as console output keeps
// each cell's attribute and would leave the band of an operation's title.
constexpr const char* banner_format = "KOV utility program version %s%-*s";

// The copy buffer's memory: zero until first used, so that a run that
// copies nothing touches none of its pages.
std::array<std::uint8_t, copy_buffer_full_size> buffer_storage{};
bool buffer_handed_out = false;
std::array<std::uint8_t, copy_buffer_fallback_size> static_buffer{};

extern "C" void record_critical_error(int code) { run_mode.critical_error_code = code; }

// The operations of the copy submenu (F2).
// Each is handed the run's output policy (the menu's).
constexpr copy_operations copies{[] { return yuf_to_kov_copy(output); }, [] { return kov_to_kov_copy(output); },
                                 [] { return kov_to_yuf_copy(output); }};

// Runs the operation bound to a function key F1..F7.
void dispatch(int key) {
    switch (key) {
    case 0x3B: initialise_menu(output, yuf_write_empty_disc); break;  // F1
    case 0x3C: copy_menu(copies); break;  // F2
    case 0x3D: catalog_menu(catalog_walk::listing, catalog_source::directory, output, drive_selection{}); break;  // F3
    case 0x3E: catalog_menu(catalog_walk::verify, catalog_source::directory, output, drive_selection{}); break; // F4
    // However check-in and check-out end (done, left, failed), the menu's
    // pause follows, unless ESC left it (run_mode.escape_flag).
    case 0x3F: check_in(output); break;                                                     // F5
    case 0x40: check_out(output); break;                                                    // F6
    case 0x41: kov_pack(output); break;                                                     // F7
    default: break;
    }
}

}  // namespace

void draw_main_menu() {
    screen(0, display.main_attribute, 0, 24);
    set_cursor(0, 0, 0);
    const int used = 28 + static_cast<int>(std::char_traits<char>::length(version_text));
    console_printf(banner_format, version_text, 79 - used, "");
    softkey_frame(display.frame_attribute, display.label_attribute);
    main_softkeys(display.label_attribute);
    flush_keys();
    set_cursor(0, 2, 0);
    console_write("Please select an option:\n\n");
    console_write("(F1) Initialize a disc in YUF format.\n");
    console_write("(F2) Copy YUF/KOV files between discs/directories.\n");
    console_write("(F3) Catalog a YUF disc or an KOV directory.\n");
    console_write("(F4) Verify the integrity of an KOV disc/directory.\n");
    console_write("(F5) Check in a DOS file to an KOV file subsystem.\n");
    console_write("(F6) Check out an KOV file to DOS file with/without format change.\n");
    console_write("(F7) Pack an KOV directory to remove NULL entries.\n");
    console_write("(F8) Exit this program.\n\n");
    if (display.mono_display == 0) { console_write("Shift special function keys for HELP.\n"); }
    console_write("\n");
    hide_cursor(0);
}

void video_setup() {
    // The record's own values are those of a colour display.
    display = display_attributes{};
    display.equipment_word = bios_equipment_list();
    run_mode.escape_flag = 0;
    display.mono_display = ((display.equipment_word >> 4) & 3) == 3 ? 1 : 0;
    // A terminal without colour gets the monochrome attributes, which mark
    // messages, labels and typed text by underline, reverse and bold; it
    // keeps the colour display's second page, and with it the help pages.
    if (display.mono_display != 0 || machine().colourless_terminal) {
        display.frame_attribute = 0x0F;
        display.label_attribute = 0x70;
        display.main_attribute = 0x0F;
        display.message_attribute = 0x01;
    }
    if (display.mono_display != 0) { display.video_segment = 0xB000; }
    output.batch = false;
}

void install_critical_error_handler() {
    dos_set_critical_error_handler(record_critical_error);
    set_lock_wait_notice(show_lock_wait);
}

void allocate_copy_buffer_within(std::size_t available) {
    const std::size_t size = std::min(available, copy_buffer_full_size) / 1024 * 1024;
    if (size == 0) {
        copy_area.copy_buffer = std::span<std::uint8_t>(static_buffer);
        copy_area.copy_buffer_size = static_cast<std::uint16_t>(static_buffer.size());
        return;
    }
    // Handed out zeroed, as a fresh allocation would be.
    if (buffer_handed_out) { buffer_storage.fill(0); }
    buffer_handed_out = true;
    copy_area.copy_buffer = std::span<std::uint8_t>(buffer_storage.data(), size);
    copy_area.copy_buffer_size = static_cast<std::uint16_t>(size);
}

void allocate_copy_buffer() { allocate_copy_buffer_within(copy_buffer_full_size); }

int main_menu() {
    // A wait for another run's lock keeps the screen and takes F8.
    set_lock_wait_steps(menu_lock_wait_step, menu_lock_wait_over);
    screen(0, display.main_attribute, 0, 25);
    for (;;) {
        draw_main_menu();
        int key = 0;
        for (;;) {
            restore_cursor(0);
            hide_cursor(0);
            key = read_fkey(main_menu_keys);
            run_mode.submenu_key = 0;
            if (key < scan_shift_f1) { break; }
            // A help page is shown on page 1; page 0 stays as it is.
            if (display.mono_display == 0) { show_help(key); }
        }
        clear_screen(0, display.main_attribute);
        show_title(key);
        if (key == scan_f8) {
            set_lock_wait_steps(nullptr, nullptr);
            restore_start_dir();
            set_video_mode(3);
            return 0;
        }
        // An operation that ran out of memory has said so; the menu goes on.
        within_memory([key] { dispatch(key); });
        machine_end_operation();  // disc images are saved between operations
        if (const std::string left = dos_take_readonly_failure(); !left.empty()) { show_message(left); }
        restore_start_dir();
        // A stop signal cancelled the operation as F8 does; the menu ends too.
        if (run_interrupted()) {
            set_lock_wait_steps(nullptr, nullptr);
            set_video_mode(3);
            return 1;
        }
        if (run_mode.escape_flag == 0) { wait_key(); }
        run_mode.escape_flag = 0;
    }
}

int kov_main(const std::vector<std::string>& args) {
    // Before anything that a hang-up, SIGTERM or SIGINT must not cut short.
    install_stop_signals();
    video_setup();
    install_critical_error_handler();
    record_start_dir();
    allocate_copy_buffer();
    output.quiet = false;
    if (args.size() > 1) { return run_command_line(args); }
    // The menu has no use for the command-line switches, and a lock wait it
    // could not bound is refused before the screen starts.
    for (const std::optional<std::string>& problem : {menu_switch_problem(), lock_timeout_problem()}) {
        if (problem) {
            error_write(*problem);
            return 1;
        }
    }
    if (!terminal_start()) {
        error_write("kov: the menu needs a terminal; for one operation give a command (kov --help).\n");
        if (const std::optional<std::string> problem = terminal_start_problem()) {
            error_write("kov: " + *problem + "\n");
        }
        return 1;
    }
    console_set_screen(true);
    const int code = main_menu();
    machine_end_operation();
    terminal_stop();
    return code;
}

}  // namespace kov
