// Process-wide state of the program: what the frame sets up at start, the
// presets that the command line fills, and the selected drive.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace kov {

// ---- set up by the frame ----------------------------------------------------
inline std::uint16_t equipment_word = 0;
inline int mono_display = 0;
inline std::uint16_t video_segment = 0xB800;
inline std::uint8_t main_attribute = 0x1F;
inline std::uint8_t label_attribute = 0x70;
inline std::uint8_t frame_attribute = 0x14;
inline std::uint8_t message_attribute = 0x4F;

inline int batch_mode = 0;     // 1 when started with a command
inline int quiet_mode = 0;     // progress and listing lines suppressed
inline int escape_flag = 0;    // the user left an operation with ESC
inline int submenu_key = 0;    // scan code chosen in a submenu
inline int verify_mode = 0;    // 1 while the catalog front end serves Verify

inline int start_drive = 2;            // DOS drive current at start (0 = A:)
inline std::string start_directory = "\\";  // "\" + its current directory
inline int critical_error_code = 0;    // code of the last DOS critical error

// The one transfer buffer of all file and disc copies (24 KB at most).
inline std::span<std::uint8_t> copy_buffer;
inline std::uint16_t copy_buffer_size = 0;

// ---- presets (command line; some also set by the prompts) -------------------
inline std::string source_file;
inline std::string source_dir;
inline std::string dest_dir;
inline std::string kov_name;
inline std::string catalog_path;
inline std::uint16_t checkin_type = 0;
inline std::array<char, 10> checkin_name{};  // blank-padded; checkin_name[0] == 0: none
inline std::uint16_t record_size = 0;
inline std::uint32_t load_address = 0;
inline std::uint32_t exec_address = 0;
inline int replace_existing = 0;
inline int convert_text = 0;
inline int delete_source = 0;
inline int medium_type = 0;
inline int interleave = -1;

// ---- the selected drive ------------------------------------------------------
inline int drive_index = 0;      // DOS drive number, 0 = A:
inline char drive_letter = 'A';
inline int selected_drive_kind = 0;

// Preset texts hold at most this many characters (a DOS path is far shorter);
// longer arguments are refused.
inline constexpr std::size_t preset_capacity = 127;

// Puts every variable above back to its value at program start (tests).
void reset_process_state();

}  // namespace kov
