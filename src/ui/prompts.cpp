// The standard prompts for a DOS directory and for a drive letter.
#include "ui/prompts.h"

#include <string>

#include "platform/dos/dos.h"
#include "ui/text.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace kov {

// Returns 0 with the accepted directory in buffer, or -1 after F8, a blank line that is not
// allowed, or the third bad name.
int ask_directory(std::string_view prompt, std::string& buffer, empty_answer empty) {
    int attempts_left = 3;
    for (;;) {
        const int length = read_line(prompt, buffer);
        if (length == 0) {
            if (buffer.empty()) { return -1; }  // F8
            // An allowed blank line returns 0 with "\r" still in buffer, so the caller must look
            // for it before using the text as a path.
            return buffer == "\r" && empty == empty_answer::allowed ? 0 : -1;
        }
        // "<directory>\." names the directory itself: it exists exactly when
        // the directory can be entered.
        const std::string typed = buffer;
        bool appended = false;
        if (buffer.back() != '\\') {
            buffer += '\\';
            appended = true;
        }
        buffer += '.';
        if (dos_exists(buffer)) {
            // "A:" was tested as "A:\." and is cut back to "A:", while "C:\DOS" becomes "C:\DOS\".
            // A backslash the user typed stays, so "A:\" is returned as it is.
            if (appended && buffer.size() >= 4 && buffer[buffer.size() - 3] == ':') {
                buffer.resize(buffer.size() - 2);  // a bare drive stays "A:"
            } else {
                buffer.pop_back();
            }
            return 0;
        }
        // Takes off the added characters, so that after the last attempt the caller finds the text
        // as typed.
        buffer = typed;
        if (--attempts_left == 0) {
            show_message("Repeated input errors. Returning to the main menu.\n");
            return -1;
        }
        show_message("Invalid directory name or directory can not be accessed.\n");
    }
}

// Bad answers are asked again without limit; F8, a blank line or the end of the input leaves the
// loop.
std::optional<drive_selection> ask_drive(std::string_view prompt, const drive_classifier& classify) {
    std::string typed;
    for (;;) {
        if (read_line(prompt, typed) == 0) { return std::nullopt; }  // F8 or an empty line
        char letter = ' ';
        // The first character that is not a space decides: " b:" gives B, index 1, and the rest is
        // ignored.
        for (std::size_t i = 0; i < typed.size() && i < 80; ++i) {
            if (typed[i] != ' ') {
                letter = typed[i];
                break;
            }
        }
        letter = upper_case(letter);
        // Checked before the subtraction, so classify is only given indexes 0 to 15.
        if (letter < 'A' || letter > 'P') {
            show_message("invalid drive name\n");
            continue;
        }
        drive_selection chosen;
        chosen.drive_letter = letter;
        chosen.drive_index = letter - 'A';
        chosen.selected_drive_kind = classify(chosen.drive_index);
        if (chosen.selected_drive_kind == 0) {
            show_message("No disc drive present!\n");
            continue;
        }
        return chosen;
    }
}

}  // namespace kov
