// The process-wide state of the program, in records with their start-up
// values: the display attributes the frame chooses, the run mode, the start
// drive and directory, the presets the command line fills (some also set by
// the prompts), the selected drive and the one copy buffer. Every layer above
// the platform may read it; the platform knows nothing of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "ui/drive_selection.h"

namespace kov {

// Chosen by the frame from the display adapter (colour values here).
struct display_attributes {
    std::uint16_t equipment_word = 0;
    int mono_display = 0;
    std::uint16_t video_segment = 0xB800;
    std::uint8_t main_attribute = 0x1F;
    std::uint8_t label_attribute = 0x70;
    std::uint8_t frame_attribute = 0x14;
    std::uint8_t message_attribute = 0x4F;
};

// How the program runs and how the last operation or prompt ended.
struct run_mode_state {
    int escape_flag = 0;          // the user left an operation with ESC
    int submenu_key = 0;          // scan code chosen in a submenu
    int critical_error_code = 0;  // code of the last DOS critical error
};

// Where the program was started; restored after every operation and at exit.
struct start_place_state {
    int start_drive = 2;                  // DOS drive current at start (0 = A:)
    std::string start_directory = "\\";   // "\" + its current directory
};

// The answers the command line gives in place of the prompts.
struct preset_values {
    std::string source_file;
    std::string source_dir;
    std::string dest_dir;
    std::string kov_name;
    std::string catalog_path;
    int medium_type = 0;
    int interleave = -1;
};

// The one transfer buffer of all file and disc copies (24 KB at most),
// allocated by the frame.
struct copy_buffer_area {
    std::span<std::uint8_t> copy_buffer;
    std::uint16_t copy_buffer_size = 0;
};

inline display_attributes display;
inline run_mode_state run_mode;
// Defined once, in process_state.cpp: objects with strings, whose
// initialisation would otherwise run at start in every file that includes
// this header.
extern start_place_state start_place;
extern preset_values presets;
inline drive_selection selected_drive;
inline copy_buffer_area copy_area;

// Preset texts hold at most this many characters, the longest path the
// host takes (PATH_MAX less its terminator); longer arguments are refused.
inline constexpr std::size_t preset_capacity = 4095;

// Every record above back to its start-up value. The copy buffer is left to
// its owner, the frame, which allocates it afresh.
void reset_process_state();

}  // namespace kov
