// The screen layer: row blanking, text at a position, the cursor, the title
// line, the message printer and the softkey bar.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kov {

inline constexpr std::uint8_t title_attribute = 0x5F;
inline constexpr std::uint8_t prompt_attribute = 0x3F;
inline constexpr std::uint8_t input_attribute = 0x2E;
inline constexpr std::uint8_t pause_attribute = 0x72;
inline constexpr std::uint8_t help_attribute = 0x0F;

// Blanks row_count rows from first_row in the attribute and shows the page.
void screen(int page, std::uint8_t attribute, int first_row, int row_count);
void write_text(int page, std::uint8_t attribute, int row, int column, std::string_view text);
void write_text_advance(int page, std::uint8_t attribute, int row, int column, std::string_view text);
// cells: character, attribute pairs.
void write_cells(int page, int row, int column, std::span<const std::uint8_t> cells);
void set_cursor(int page, int row, int column);
void get_cursor(int page, int& row, int& column);
void show_page(int page);
void set_video_mode(int mode);
void hide_cursor(int page);
void restore_cursor(int page);
// The saved position back at the top left corner (start_fresh_machine).
void reset_saved_cursor();
void place_cursor(int page, int row, int column);
void clear_screen(int page, std::uint8_t attribute);
void clear_work_area(std::uint8_t attribute);
void clear_input_area(std::uint8_t attribute);
void clear_message_area(std::uint8_t attribute);
void clear_softkeys(std::uint8_t attribute);

void show_message(std::string_view text);
// While one lives, every message shown is also kept, in order: what a
// --json document quotes as the reason a run failed. One at a time.
class kept_messages {
public:
    kept_messages();
    ~kept_messages();
    kept_messages(const kept_messages&) = delete;
    kept_messages& operator=(const kept_messages&) = delete;
    [[nodiscard]] const std::string& text() const { return text_; }
    void add(std::string_view message) { text_ += message; }

private:
    std::string text_;
    kept_messages* outer_ = nullptr;
};
void show_line(int page, std::uint8_t attribute, int row, int column, std::string_view text);
void show_title(int key);

void softkey_frame(std::uint8_t frame, std::uint8_t label);
// An empty view stands for an absent label (8 label-coloured blanks).
void softkey_label(int n, std::uint8_t attribute, std::string_view top, std::string_view bottom);
void softkey_blank(std::uint8_t attribute);
void main_softkeys(std::uint8_t label);

// Softkey labels of a menu: top and bottom text of fields 1..8 (empty = absent).
struct softkey_labels {
    std::string_view top[8];
    std::string_view bottom[8];
};
// Frame plus every label of the menu, in label_attribute.
void show_softkeys(const softkey_labels& labels);

extern const softkey_labels main_menu_labels;
extern const softkey_labels copy_menu_labels;
extern const softkey_labels line_input_labels;
extern const softkey_labels catalog_type_labels;
extern const softkey_labels disc_medium_labels;
extern const softkey_labels replace_file_labels;
extern const softkey_labels file_type_labels_1;
extern const softkey_labels file_type_labels_2;
extern const softkey_labels checkout_convert_labels;

}  // namespace kov
