// Video memory of the emulated colour adapter and the BIOS video services.
#include "platform/screen/video.h"

#include <algorithm>
#include <array>

namespace kov {
namespace {

// A row of 25 (screen_rows) is legal here and means a hidden cursor, so a stored row must not
// index video memory until it has been normalised.
struct cursor_position {
    int row = 0;
    int column = 0;
};

// Two pages of 4096 bytes: 80x25 cells of character and attribute, the rest
// of each page unused as on the adapter.
std::array<std::uint8_t, video_pages * page_bytes> memory = [] {
    // Filled before main runs, so reads and writes work without a mode set first. Even offsets
    // hold characters and odd ones attributes, here blanks in 07h.
    std::array<std::uint8_t, video_pages * page_bytes> m{};
    for (std::size_t i = 0; i < m.size(); i += 2) {
        m[i] = 0x20;
        m[i + 1] = 0x07;
    }
    return m;
}();
std::array<cursor_position, video_pages> cursors{};
int active_page = 0;
int beeps = 0;
// Both hooks stay null until video_set_hooks is called; without a renderer the services still
// update memory.
video_hook on_change = nullptr;
video_hook on_beep = nullptr;

bool valid_page(int page) { return page >= 0 && page < video_pages; }

// Checks no ranges, so callers must pass a valid page and cell. Page 1, row 2, column 3 gives 4096
// + 320 + 6 = 4422, with the attribute at 4423.
std::size_t cell_offset(int page, int row, int column) {
    return static_cast<std::size_t>(page * page_bytes + row * screen_columns * 2 + column * 2);
}

void changed() {
    if (on_change != nullptr) { on_change(); }
}

// Moves rows 1..24 up one row; the new last row is blank and keeps the
// attributes of the row it replaces.
void scroll_up(int page) {
    const std::size_t row_bytes = screen_columns * 2;
    const std::size_t base = cell_offset(page, 0, 0);
    // The ranges overlap, which std::copy permits because the destination begins before the
    // source. Bytes 160 to 3999 of the page move to its start; the unused tail from 4000 stays as
    // it is.
    std::copy(memory.begin() + static_cast<long>(base + row_bytes),
              memory.begin() + static_cast<long>(base + row_bytes * screen_rows),
              memory.begin() + static_cast<long>(base));
    const std::size_t last = cell_offset(page, screen_rows - 1, 0);
    // The copy leaves the last row in place, so only its character bytes need blanking.
    for (int c = 0; c < screen_columns; ++c) { memory[last + static_cast<std::size_t>(c) * 2] = 0x20; }
}

// Writing position of a string or of console output. Writing the last cell
// of a row moves to the next row at once; past row 24 the page scrolls.
struct writer {
    int page;
    int row;
    int column;

    // Must run before the first put, which indexes memory unchecked. Afterwards each step keeps
    // the row in 0..24 and the column in 0..79. A start at row 25 or beyond scrolls the page once
    // and writes on row 24.
    void normalise() {
        row = std::clamp(row, 0, screen_rows);
        column = std::clamp(column, 0, screen_columns - 1);
        if (row >= screen_rows) {
            scroll_up(page);
            row = screen_rows - 1;
        }
    }
    void line_feed() {
        column = 0;
        if (++row >= screen_rows) {
            scroll_up(page);
            row = screen_rows - 1;
        }
    }
    // A character put at row 24, column 79 scrolls at once and so ends up on row 23, with the
    // position at row 24, column 0.
    void advance() {
        if (++column >= screen_columns) { line_feed(); }
    }
    // Executes a control character; false when the byte is to be shown.
    bool control(std::uint8_t ch) {
        switch (ch) {
        case '\r': column = 0; return true;
        case '\n': line_feed(); return true;
        // Moves back without erasing, and stops at column 0 rather than going up to the previous
        // row.
        case '\b': column = std::max(0, column - 1); return true;
        case '\a': bios_beep(); return true;
        default: return false;
        }
    }
    void put(std::uint8_t ch, std::uint8_t attribute, bool keep_attribute) {
        if (control(ch)) { return; }
        const std::size_t at = cell_offset(page, row, column);
        memory[at] = ch;
        // With keep_attribute set the attribute argument is ignored and the cell keeps its
        // colours.
        if (!keep_attribute) { memory[at + 1] = attribute; }
        advance();
    }
};

}  // namespace

void bios_set_video_mode(int /*mode*/) {
    // Only mode 3 (80x25 colour text) is used: every page cleared, cursors home.
    for (std::size_t i = 0; i < memory.size(); i += 2) {
        memory[i] = 0x20;
        memory[i + 1] = 0x07;
    }
    cursors.fill({});
    active_page = 0;
    changed();
}

void bios_set_cursor(int page, int row, int column) {
    if (!valid_page(page)) { return; }
    // The upper limit is 25, not 24, so that a caller can hide the cursor.
    cursors[static_cast<std::size_t>(page)] = {std::clamp(row, 0, screen_rows),
                                               std::clamp(column, 0, screen_columns - 1)};
    changed();
}

void bios_get_cursor(int page, int& row, int& column) {
    if (!valid_page(page)) {
        row = 0;
        column = 0;
        return;
    }
    row = cursors[static_cast<std::size_t>(page)].row;
    column = cursors[static_cast<std::size_t>(page)].column;
}

void bios_select_page(int page) {
    if (!valid_page(page)) { return; }
    active_page = page;
    changed();
}

void bios_write_string(int page, int mode, std::uint8_t attribute, int row, int column,
                       std::span<const std::uint8_t> text) {
    if (!valid_page(page)) { return; }
    writer w{page, row, column};
    w.normalise();
    if (mode >= 2) {
        // Control characters take up a pair too, their attribute unused. An odd last byte is
        // dropped: 5 bytes make two pairs.
        for (std::size_t i = 0; i + 1 < text.size(); i += 2) { w.put(text[i], text[i + 1], false); }
    } else {
        for (const std::uint8_t ch : text) { w.put(ch, attribute, false); }
    }
    // Modes 0 and 2 leave the page's cursor where it was, since the text starts at the given
    // position and not at the cursor.
    if (mode == 1 || mode == 3) { cursors[static_cast<std::size_t>(page)] = {w.row, w.column}; }
    changed();
}

void bios_beep() {
    ++beeps;
    if (on_beep != nullptr) { on_beep(); }
}

void video_blank_rows(int page, std::uint8_t attribute, int first_row, int row_count) {
    if (!valid_page(page)) { return; }
    const int first = std::clamp(first_row, 0, screen_rows);
    // Using first as the lower limit makes a negative count blank nothing. Start 23 with count 5
    // blanks rows 23 and 24; start -2 with count 5 blanks rows 0 to 2.
    const int last = std::clamp(first_row + row_count, first, screen_rows);
    for (int r = first; r < last; ++r) {
        for (int c = 0; c < screen_columns; ++c) {
            const std::size_t at = cell_offset(page, r, c);
            memory[at] = 0x20;
            memory[at + 1] = attribute;
        }
    }
    changed();
}

void video_put_console_char(int page, std::uint8_t character) {
    if (!valid_page(page)) { return; }
    auto& cursor = cursors[static_cast<std::size_t>(page)];
    writer w{page, cursor.row, cursor.column};
    w.normalise();
    // The 0 is only a placeholder, as the cell's own attribute is kept.
    w.put(character, 0, true);
    cursor = {w.row, w.column};
    changed();
}

std::uint8_t video_char(int page, int row, int column) {
    // Cells outside the page read as 0, which lets video_text and video_dump pass their arguments
    // on unchecked.
    if (!valid_page(page) || row < 0 || row >= screen_rows || column < 0 || column >= screen_columns) {
        return 0;
    }
    return memory[cell_offset(page, row, column)];
}

std::uint8_t video_attribute(int page, int row, int column) {
    if (!valid_page(page) || row < 0 || row >= screen_rows || column < 0 || column >= screen_columns) {
        return 0;
    }
    return memory[cell_offset(page, row, column) + 1];
}

int video_active_page() { return active_page; }

std::string video_dump(int page) {
    std::string out;
    for (int r = 0; r < screen_rows; ++r) {
        out += video_text(page, r);
        out += '\n';
    }
    return out;
}

std::string video_text(int page, int row, int column, int length) {
    std::string out;
    // Stops at the right edge: column 75 with the default length of 80 gives 5 characters.
    for (int c = column; c < column + length && c < screen_columns; ++c) {
        out += static_cast<char>(video_char(page, row, c));
    }
    return out;
}

int video_beep_count() { return beeps; }

// Replaces both hooks together; a null one switches that notification off. They run inside the
// service call that triggers them.
void video_set_hooks(video_hook changed_hook, video_hook beep_hook) {
    on_change = changed_hook;
    on_beep = beep_hook;
}

}  // namespace kov
