// The screen layer: regions, the message printer, the title line and the
// softkey bar, written through the BIOS video services and video memory.
#include "ui/screen.h"

#include <array>
#include <string>

#include "platform/dos/host_paths.h"
#include "platform/screen/console.h"
#include "platform/screen/video.h"
#include "ui/output_record.h"
#include "ui/process_state.h"

namespace kov {
namespace {

// Saved cursor position, shared by all pages (hide_cursor / restore_cursor).
struct saved_cursor_record {
    // Row and column both start at 0, the top left corner, so a restore that comes before any hide
    // puts the cursor there.
    int row = 0;
    int column = 0;
};
// There is one slot, not a stack: a second hide before the restore overwrites the first position
// with wherever the cursor stands by then.
saved_cursor_record saved_cursor;

// A view of the same bytes, not a copy, so the result is valid only as long as the text behind it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Field n (1..8) of the softkey bar starts at this column.
int softkey_column(int n) { return 10 * n + (n & 1) - 9; }

constexpr std::string_view eight_blanks = "        ";

}  // namespace

// The rows are blanked before the page is selected, so a page brought to the front does not first
// show its old contents there. Callers that only want to clear also switch the display to that
// page.
void screen(int page, std::uint8_t attribute, int first_row, int row_count) {
    video_blank_rows(page, attribute, first_row, row_count);
    bios_select_page(page);
}

// The second argument is the BIOS write mode. Mode 0 leaves the cursor where it was, mode 1 below
// moves it behind the text, and mode 2 takes each attribute from the cells, which is why
// write_cells passes 0 for it.
void write_text(int page, std::uint8_t attribute, int row, int column, std::string_view text) {
    bios_write_string(page, 0, attribute, row, column, bytes_of(text));
}

void write_text_advance(int page, std::uint8_t attribute, int row, int column, std::string_view text) {
    bios_write_string(page, 1, attribute, row, column, bytes_of(text));
}

void write_cells(int page, int row, int column, std::span<const std::uint8_t> cells) {
    bios_write_string(page, 2, 0, row, column, cells);
}

void set_cursor(int page, int row, int column) { bios_set_cursor(page, row, column); }
void get_cursor(int page, int& row, int& column) { bios_get_cursor(page, row, column); }
void show_page(int page) { bios_select_page(page); }
void set_video_mode(int mode) { bios_set_video_mode(mode); }

void hide_cursor(int page) {
    // The position is saved in batch runs too, because restore_cursor sets it without looking at
    // the mode.
    get_cursor(page, saved_cursor.row, saved_cursor.column);
    // Rows count from 0, so row screen_rows lies just below the visible page.
    if (!output.batch) { set_cursor(page, screen_rows, 0); }
}

void restore_cursor(int page) { set_cursor(page, saved_cursor.row, saved_cursor.column); }

void reset_saved_cursor() { saved_cursor = saved_cursor_record{}; }

void place_cursor(int page, int row, int column) {
    if (!output.batch) { set_cursor(page, row, column); }
}

void clear_screen(int page, std::uint8_t attribute) { screen(page, attribute, 0, 25); }
// Rows 2 to 11. The input area covers rows 11 to 16, so row 11 is wiped by clearing either one.
void clear_work_area(std::uint8_t attribute) { screen(0, attribute, 2, 10); }
void clear_input_area(std::uint8_t attribute) { screen(0, attribute, 11, 6); }
void clear_message_area(std::uint8_t attribute) { screen(0, attribute, 17, 4); }
void clear_softkeys(std::uint8_t attribute) { screen(0, attribute, 23, 2); }

namespace {
kept_messages* keeping = nullptr;  // the innermost record of messages shown
}  // namespace

// Records form a chain through outer_: the newest becomes the current one and remembers its
// predecessor, which the destructor puts back. They must therefore be destroyed in reverse order
// of creation, as local variables are.
kept_messages::kept_messages() : outer_(keeping) { keeping = this; }
kept_messages::~kept_messages() { keeping = outer_; }

void show_message(std::string_view message) {
    // Paths typed the Unix way are shown as the host names them.
    const std::string text = dos_text_with_host_paths(message);
    // Kept before the batch test so that both kinds of run record it, and in the translated form
    // the user sees. Only the innermost record receives it.
    if (keeping != nullptr) { keeping->add(text); }
    if (output.batch) {
        error_write(text);
        return;
    }
    // Blanks rows 17 to 20 first, or the tail of a longer earlier message would stay behind a
    // shorter one.
    clear_message_area(display.main_attribute);
    write_text(0, display.message_attribute, 17, 0, text);
}

void show_line(int page, std::uint8_t attribute, int row, int column, std::string_view text) {
    // Here the text becomes a plain output line; page, attribute and position play no part.
    if (output.batch && !output.quiet) {
        std::string line(text);
        line += '\n';
        output_write(line);
        return;
    }
    write_text(page, attribute, row, column, text);
}

void show_title(int key) {
    std::string_view title;
    // Keys follow the main menu's fields, from 0x3B for field 1 to 0x42 for field 8. The submenu
    // keys count the same way: 0x3D is field 3 of the copy menu, and 0x3F is field 5 of the
    // catalog type menu.
    switch (key) {
    case 0x3B: title = " ** Initialize a disc in XR YUF format ** "; break;
    case 0x3C:
        // No submenu choice yet, so the title names all the directions.
        if (run_mode.submenu_key == 0) {
            title = " ** Disc/directory copy: YUF->KOV, KOV->YUF or KOV->KOV ** ";
        } else if (run_mode.submenu_key == 0x3B) {
            title = " ** XR YUF disc to DOS KOV directory copy ** ";
        } else if (run_mode.submenu_key == 0x3D) {
            title = " ** DOS KOV directory to DOS KOV directory copy ** ";
        } else {
            title = " ** DOS KOV directory to XR YUF disc copy ** ";
        }
        break;
    case 0x3D:
        if (run_mode.submenu_key == 0x3B) {
            title = " ** Catalog an XR YUF disc ** ";
        } else if (run_mode.submenu_key == 0x3F) {
            title = " ** Catalog a DOS KOV directory ** ";
        } else {
            title = " ** Catalog a YUF disc or a DOS KOV directory ** ";
        }
        break;
    case 0x3E: title = " ** Verify the integrity of an KOV disc/directory ** "; break;
    case 0x3F: title = " ** Check in a DOS file to an KOV directory ** "; break;
    case 0x40: title = " ** Check out an KOV file to DOS ** "; break;
    case 0x41: title = " ** Pack an KOV directory ** "; break;
    case 0x42: title = " ** End of the KOV utility program ** "; break;
    default: return;  // no operation has this key
    }
    // Centred by halving the free columns: a title of 29 characters starts at (80 - 29) / 2 = 25.
    // The subtraction is unsigned, so a title must not exceed 80 characters. The rest of row 0 is
    // not cleared.
    write_text(0, title_attribute, 0, static_cast<int>((80 - title.size()) / 2), title);
}

void softkey_frame(std::uint8_t frame, std::uint8_t label) {
    // Four groups of 20: gap, gap, 8 label cells, gap, 8 label cells, gap.
    std::array<std::uint8_t, 80> pattern{};
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const std::size_t k = i % 20;
        pattern[i] = (k == 0 || k == 1 || k == 10 || k == 19) ? frame : label;
    }
    // The blank line: 79 blanks and its terminating NUL in the 80th cell.
    std::array<std::uint8_t, 160> cells{};
    for (std::size_t i = 0; i < 80; ++i) {
        cells[2 * i] = i < 79 ? ' ' : '\0';
        cells[2 * i + 1] = pattern[i];
    }
    // Row 24 without its last cell, so that the page never scrolls.
    write_cells(0, 24, 0, std::span<const std::uint8_t>(cells).first(158));
    for (int n = 1; n <= 8; ++n) {
        // The digit goes into the gap cell left of its field, column 1 for field 1 and column 10
        // for field 2, and so keeps the frame attribute. Row 24 has already been written from the
        // same cells, so the digits appear on row 23 alone.
        cells[static_cast<std::size_t>(2 * (softkey_column(n) - 1))] = static_cast<std::uint8_t>('0' + n);
    }
    write_cells(0, 23, 0, cells);
}

void softkey_label(int n, std::uint8_t attribute, std::string_view top, std::string_view bottom) {
    if (n < 1 || n > 8) { return; }
    const int column = softkey_column(n);
    // Longer text is cut at 8 so that it cannot run into the gap. Shorter text is not padded and
    // would leave part of the old label, hence the padding in the tables below.
    write_text(0, attribute, 23, column, top.empty() ? eight_blanks : top.substr(0, 8));
    write_text(0, attribute, 24, column, bottom.empty() ? eight_blanks : bottom.substr(0, 8));
}

void softkey_blank(std::uint8_t attribute) {
    write_text(0, attribute, 23, 0, std::string(80, ' '));
    // One blank short of the full row, for the same reason as in softkey_frame.
    write_text(0, attribute, 24, 0, std::string(79, ' '));
}

void show_softkeys(const softkey_labels& labels) {
    // The frame comes first because it overwrites both rows, labels included.
    softkey_frame(display.frame_attribute, display.label_attribute);
    for (int n = 1; n <= 8; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        // A field with neither text is skipped, since the frame already left it blank in the label
        // colour. With just one text, softkey_label blanks the other half.
        if (!labels.top[i].empty() || !labels.bottom[i].empty()) {
            softkey_label(n, display.label_attribute, labels.top[i], labels.bottom[i]);
        }
    }
}

// Redraws the labels alone, in the given attribute; the gaps and digits of an earlier
// softkey_frame stay.
void main_softkeys(std::uint8_t label) {
    for (int n = 1; n <= 8; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        softkey_label(n, label, main_menu_labels.top[i], main_menu_labels.bottom[i]);
    }
}

// ---- the label texts of every softkey menu ---------------------------------

const softkey_labels main_menu_labels = {
    {"Initial.", "Disc/Dir", " YUF/KOV", " Verify ", "Check in", "Checkout", " Pack   ", "        "},
    {"YUF Disc", "  Copy  ", " Catalog", "  KOV   ", " to KOV ", "KOV file", "KOV dir.", "  EXIT  "},
};

// Const objects are local to their file by default; the extern declarations in screen.h are what
// make these tables visible to other files.
const softkey_labels copy_menu_labels = {
    {"  YUF   ", "", "  KOV   ", "", "  KOV   ", "", "", "  EXIT  "},
    {" to KOV ", "", " to KOV ", "", " to YUF ", "", "", "  util  "},
};

const softkey_labels line_input_labels = {
    {"", "", "", "", "", "", "", "  EXIT  "},
    {"", "", "", "", "", "", "", "  Util  "},
};

const softkey_labels catalog_type_labels = {
    {"   YUF  ", "", "", "", "   KOV  ", "", "", "  EXIT  "},
    {"  disc  ", "", "", "", "  disc  ", "", "", "  util  "},
};

const softkey_labels disc_medium_labels = {
    {" 3.5\"   ", "", " 3.5\"   ", "", " 5.25\"  ", "", "", "  EXIT  "},
    {" 1 sided", "", " 2 sided", "", " 2 sided", "", "", "  util  "},
};

const softkey_labels replace_file_labels = {
    {" Replace", "", "", "", "", "", "", " Exit   "},
    {"KOV file", "", "", "", "", "", "", "  util  "},
};

const softkey_labels file_type_labels_1 = {
    {"  KOV   ", "  KOV   ", "  KOV   ", "  KOV   ", "  KOV   ", " More   ", "DOS text", " Exit   "},
    {" ASCII  ", "  BDAT  ", "  PROG  ", "  BIN   ", " SYSTM  ", " Types  ", "as ASCII", "  util  "},
};

const softkey_labels file_type_labels_2 = {
    {"  KOV   ", "  KOV   ", "  KOV   ", "  KOV   ", "", " Don't  ", "", " Exit   "},
    {"  TEXT  ", "  CODE  ", "  DATA  ", "  MORV  ", "", "  know  ", "", "  util  "},
};

const softkey_labels checkout_convert_labels = {
    {" Export ", "", "", "", "DOS text", "DOS text", "", "  Exit  "},
    {"original", "", "", "", " del src", "keep src", "", "  util  "},
};

}  // namespace kov
