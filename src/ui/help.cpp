// The help pages (Shift+F1..F8), the copy submenu (F2) and the warning shown
// before a YUF drive is asked for. Help is drawn on display page 1, so the
// screen underneath stays as it was and needs no redraw.
#include "ui/help.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "ui/output_record.h"
#include "ui/process_state.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace kov {

namespace {

// The lines of every page, page after page. A line without "\n" at its end
// is continued by the next one on the same row.
constexpr std::array<std::string_view, 29> help_lines = {
    // Shift+F1
    " ** Initialize a disc in YUF format **\n",
    "Formats a floppy disc to XR YUF format and creates a YUF directory.\n",
    // Shift+F2
    " ** Directory to directory copy: YUF to KOV, KOV to YUF or KOV to KOV **\n",
    "YUF to KOV copy: \nCopies an entire YUF floppy disc to a DOS directory as an KOV subsystem.\n"
    "If the destination directory does not have a file called ",
    "\"KOVYUF.DIR\",\none is created. If one already exists the files copied are appended to\n"
    "the end of the directory file.\n",
    "KOV to YUF copy: \nCopies an entire KOV subsystem from a DOS directory to a YUF-formatted\n"
    "floppy disc. The entire destination disc will be overwritten.\n",
    "KOV to KOV copy:\nCopies one entire KOV subsystem to another. Files are copied to the\n"
    "destination directory and KOV file names are added to the end of\n"
    "the destination KOVYUF.DIR file.",
    // Shift+F3
    " ** Catalog a YUF disc or KOV directory file ** \n",
    "Does catalog of an KOV subsystem or a YUF formatted disc.\n",
    // Shift+F4
    " ** Verify file system integrity of an KOV subsystem **\n",
    "Performs simple checking of the integrity of an KOV subsystem.\n"
    "Checks if all files listed in the directory file exist as non-empty DOS files.\n",
    "If a file listed in the directory file does not exist, you have the option\n"
    "of deleting the directory entry to make the KOV subsystem consistent.\n",
    "If a BDAT or ASCII file is missing from the subsystem, you have the option\n"
    "of creating an empty one.\n",
    // Shift+F5
    " ** Check in a DOS file to an KOV subsystem **\n",
    "Incorporates a DOS file into an KOV subsystem. The source and destination\n"
    "directories may be the same or different. If the destination directory\n",
    "does not have a file called \"KOVYUF.DIR\", one may be created. If the source\n"
    "file is a DOS text file, it is converted into the KOV ASCII type.\n",
    "You must specify the correct KOV file type for the file to be checked in.\n"
    "Failure to do so may cause unpredictable results when you run KOV.\n",
    // Shift+F6
    " ** Check out an KOV file as a DOS file **\n",
    "Exports a DOS KOV file from an KOV subsystem to the DOS environment.\n"
    "The source and destination directories may or may not be the same.\n",
    "If the source file is an KOV ASCII or TEXT type, it may be converted into a\n"
    "DOS text file at your option.  All other types are exported unchanged.\n",
    "All file names are deleted from the file called \"KOVYUF.DIR\" in the\n"
    "source directory except ASCII files whose deletion is optional.\n",
    "Exported files except SYSTM files will have a single letter attached to their\n"
    "DOS names as an extension to indicate KOV file types. These letters are:\n",
    "A = ASCII, B = BIN, D = BDAT/DATA, P = PROG, T = TEXT, C = CODE, U = UNIX.\n"
    "If an KOV ASCII file is converted into DOS text file, it will have\n"
    "the extension .TXT.\n",
    // Shift+F7
    " ** Pack an KOV directory file **\n",
    "Eliminates from the file \"KOVYUF.DIR\" null entries created by PURGEing.\n"
    "This may make KOV file access a little faster.\n",
    "This has also the effect of backing up this important file. The original file\n"
    "is left as \"KOVYUF.OLD\".\n",
    "",
    // Shift+F8
    " ** End of the KOV utility program **\n",
    "Exits this utility program and returns to DOS.\n",
};

// Lines per page, ended by 0.
constexpr std::array<int, 9> help_line_counts = {2, 5, 2, 4, 4, 6, 4, 2, 0};

// Adds up the page counts; the closing 0 adds nothing: 2 + 5 + 2 + 4 + 4 + 6 + 4 + 2 = 29.
constexpr int total_lines() {
    int sum = 0;
    for (const int count : help_line_counts) { sum += count; }
    return sum;
}
// Ties the two tables together while compiling: a line added to a page needs its count in
// help_line_counts and the size of help_lines raised too. Only the sum is compared, so a line
// moved from one page to another passes here and must be counted by hand.
static_assert(total_lines() == static_cast<int>(help_lines.size()), "every help line belongs to one page");

// The first help line of each page, counted once when the program is built.
constexpr std::array<int, 8> help_first_line = [] {
    std::array<int, 8> first_lines{};
    int first = 0;
    // Running sum of the counts: a page starts where the lines before it end, which gives 0, 2, 7,
    // 9, 13, 17, 23, 27. The page bound is tested first, and a count of 0 ends the table early.
    for (std::size_t page = 0; page < first_lines.size() && help_line_counts[page] != 0; ++page) {
        first_lines[page] = first;
        first += help_line_counts[page];
    }
    return first_lines;
}();

constexpr int help_page = 1;

// Copy submenu keys: F1, F3, F5, F8, Shift+F1, Shift+F5, Shift+F8.
constexpr std::string_view copy_menu_keys = ";=?BTX[";

}  // namespace

// Draws one help page on display page 1, waits for a key and shows page 0 again. A key outside
// Shift+F1..F8 gets the "no help" line instead, which is what copy_menu asks for by passing 0.
void show_help(int key) {
    screen(help_page, help_attribute, 0, 25);
    set_cursor(help_page, 0, 0);

    const int page = key - scan_shift_f1;
    if (key != 0 && page >= 0 && page < static_cast<int>(help_first_line.size())) {
        int row = 0;
        int column = 0;
        const int first = help_first_line[static_cast<std::size_t>(page)];
        const int count = help_line_counts[static_cast<std::size_t>(page)];
        for (int line = first; line < first + count; ++line) {
            write_text_advance(help_page, help_attribute, row, column, help_lines[static_cast<std::size_t>(line)]);
            // The next line starts where this one left the cursor. That is how a text without a
            // closing newline, such as the one ending in "called ", is continued on its row, and
            // how a text with several newlines moves the row on by itself.
            get_cursor(help_page, row, column);
        }
        hide_cursor(help_page);
    } else {
        write_text(help_page, help_attribute, 0, 0, "Therse is no help message for this function key.\n");
    }
    write_text(help_page, help_attribute, 23, 0, "Hit any key to continue.");

    // A function or arrow key is two reads, 0 and then the scan code. Both are taken, or the
    // second half would reach the menu as a key of its own.
    if (dos_read_key() == 0) { dos_read_key(); }
    show_page(0);
}

// Draws the submenu once, then takes keys until F8 or a copy is chosen. A copy's own result is
// passed on unchanged, and the submenu is not shown again after it.
operation_end copy_menu(const copy_operations& copies) {
    show_softkeys(copy_menu_labels);
    set_cursor(0, 3, 0);
    console_write("Please select an option.\n");
    console_write("(F1) From an XR YUF disc to an KOV file system.\n");
    console_write("(F3) From an KOV file system to another KOV file system.\n");
    console_write("(F5) From an KOV system to a YUF disc.\n");
    console_write("(F8) To exit this utility function.\n");
    hide_cursor(0);

    for (;;) {
        // Gives back only codes found in copy_menu_keys, or F8 when the input has ended, so the
        // tests below need no branch for unknown keys and the loop cannot hang on a closed input.
        const int key = read_fkey(copy_menu_keys);
        // Stored before the key is acted on, so the record holds F8 and the help keys as well as
        // the copies.
        run_mode.submenu_key = key;
        if (key == scan_f8) { return operation_end::left; }
        // Shifted function keys have higher scan codes (from 54h) than F1 to F8 (3Bh to 42h), so
        // one comparison sorts them out. Help is drawn on the other display page and read_fkey
        // clears the key labels only for unshifted keys, so the submenu is still intact and the
        // loop just reads on.
        if (key >= scan_shift_f1) {
            show_help(0);
            continue;
        }
        clear_screen(0, display.main_attribute);
        // scan_f1 + 1 is F2, the key of this submenu, so the three copies share one title.
        show_title(scan_f1 + 1);
        switch (key) {
        case scan_f1: return copies.yuf_to_kov();
        case scan_f1 + 2: return copies.kov_to_kov();
        // Only F5 can arrive here: F8 and the shifted keys were dealt with above, and F1 and F3
        // have their own cases.
        default: return copies.kov_to_yuf();
        }
    }
}

void drive_warning() {
    // A command's run has no prompts, so there is no drive question for the warning to precede.
    if (output.batch) { return; }
    clear_message_area(display.main_attribute);
    // The four lines take rows 17 to 20, below the prompt that read_line puts on row 11.
    set_cursor(0, 17, 0);
    console_write("WARNING: YUF-formatted discs are supported only in your computer's\n");
    console_write("built-in floppy disc drives.  This utility cannot access or format YUF\n");
    console_write("discs in external disc drives connected to a PC XR-IB card.\n");
    console_write("Press F8 to exit this utility and return to the main menu.\n");
}

}  // namespace kov
