// Process-wide state back to its start-up values.
#include "frame/state.h"

#include "disc/start_directory.h"
#include "platform/console.h"
#include "platform/video.h"

namespace kov {

void reset_process_state() {
    equipment_word = 0;
    mono_display = 0;
    video_segment = 0xB800;
    main_attribute = 0x1F;
    label_attribute = 0x70;
    frame_attribute = 0x14;
    message_attribute = 0x4F;

    batch_mode = 0;
    quiet_mode = 0;
    escape_flag = 0;
    submenu_key = 0;
    verify_mode = 0;

    // The start drive and directory are those of the emulated DOS now, as
    // the frame records them at start-up.
    record_start_dir();
    critical_error_code = 0;

    source_file.clear();
    source_dir.clear();
    dest_dir.clear();
    kov_name.clear();
    catalog_path.clear();
    checkin_type = 0;
    checkin_name.fill(0);
    record_size = 0;
    load_address = 0;
    exec_address = 0;
    replace_existing = 0;
    convert_text = 0;
    delete_source = 0;
    medium_type = 0;
    interleave = -1;

    drive_index = 0;
    drive_letter = 'A';
    selected_drive_kind = 0;

    // A fresh interactive screen: mode 3, console output on page 0.
    bios_set_video_mode(3);
    console_set_screen(true);
}

}  // namespace kov
