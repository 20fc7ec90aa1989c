// Function-key menus, the one-line editor and the pauses.
#include "ui/keys.h"

#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/video.h"
#include "ui/process_state.h"
#include "ui/screen.h"

namespace kov {

int key_position(std::string_view text, int character) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) == character) { return static_cast<int>(i) + 1; }
    }
    return 0;
}

void flush_keys() {
    if (keys_prepared_in_advance()) { return; }  // answers typed ahead on purpose
    while (dos_key_available()) {
        if (dos_read_key() == 0) { dos_read_key(); }
    }
}

int read_fkey(std::string_view allowed) {
    int scan = 0;
    for (;;) {
        // Ordinary keys typed meanwhile are consumed and ignored.
        int code = dos_read_key();
        while (code != 0 && code != key_end_of_input) { code = dos_read_key(); }
        scan = code == key_end_of_input ? key_end_of_input : dos_read_key();
        if (scan == key_end_of_input) {  // the input has ended: F8 leaves every menu
            scan = scan_f8;
            break;
        }
        if (key_position(allowed, scan) != 0) { break; }
    }
    if (scan < scan_shift_f1) { clear_softkeys(display.main_attribute); }
    return scan;
}

int read_line(std::string_view prompt, std::string& buffer, std::size_t capacity) {
    std::size_t length = 0;
    bool blank = true;
    std::string typed_text;
    flush_keys();

    clear_input_area(display.main_attribute);
    show_softkeys(line_input_labels);

    set_cursor(0, 11, 0);
    write_text_advance(0, prompt_attribute, 11, 0, prompt);
    int row = 0;
    int column = 0;
    get_cursor(0, row, column);
    column = 0;
    set_cursor(0, row, column);

    bool cancelled = false;
    for (;;) {
        const int code = dos_read_key();
        if (code == key_end_of_input) {  // nobody left to type: as F8
            cancelled = true;
            break;
        }
        if (code == 0) {
            if (dos_read_key() == scan_f8) {
                cancelled = true;
                break;
            }
            continue;  // other extended keys do nothing
        }
        if (code == key_enter) {
            if (length > 0 && !blank) {
                console_write("\n");
            } else {
                typed_text.assign(1, '\r');
                length = 0;
            }
            break;
        }
        if (code == key_backspace) {
            if (length > 0) {
                --column;
                write_text(0, input_attribute, row, column, " ");
                set_cursor(0, row, column);
                --length;
                typed_text.pop_back();
            } else {
                write_text(0, input_attribute, row, column, " ");
            }
            continue;
        }
        // Control characters (a lone Esc, Tab, Ctrl+letters) have no meaning
        // here and are never part of a reply.
        if (code > 0xFF || code < 0x20 || code == 0x7F) { continue; }
        // The reply must fit its buffer: more is refused with a beep.
        if (length >= capacity || column >= screen_columns - 1) {
            bios_beep();
            continue;
        }
        if (code != ' ') { blank = false; }
        const char ch = static_cast<char>(code);
        typed_text += ch;
        ++length;
        write_text_advance(0, input_attribute, row, column, std::string_view(&ch, 1));
        ++column;
    }
    buffer = cancelled ? std::string() : typed_text;
    if (cancelled) { length = 0; }

    clear_message_area(display.main_attribute);
    softkey_blank(display.frame_attribute);
    clear_input_area(display.main_attribute);
    return static_cast<int>(length);
}

namespace {

// The pause line on row 23, which names ESC when it is a way out; returns
// the code read.
int pause_for_key(bool escape_offered) {
    flush_keys();
    place_cursor(0, 23, 0);
    const std::string_view text =
        escape_offered ? "Hit any key to continue. Hit [ESC] to exit." : "Hit any key to continue.";
    show_line(0, pause_attribute, 23, 0, text);
    hide_cursor(0);
    int code = dos_read_key();
    if (code == 0) { code = dos_read_key(); }
    restore_cursor(0);
    return code;
}

}  // namespace

int wait_key() { return pause_for_key(false); }

int wait_key_or_escape() {
    const int key = pause_for_key(true);
    // At the end of the input the way out is taken. The run mode keeps the
    // answer for the frame, which then skips its closing pause.
    const int escaped = key == key_escape || key == key_end_of_input ? 1 : 0;
    run_mode.escape_flag = escaped;
    return escaped;
}

int ask_enter() {
    const int code = dos_read_key();
    if (code == 0) { dos_read_key(); }
    return code == key_enter ? 1 : 0;
}

}  // namespace kov
