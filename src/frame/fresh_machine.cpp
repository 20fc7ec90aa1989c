// The program started afresh on the current machine (tests and fuzzing).
#include "disc/start_directory.h"
#include "disc/yuf_sectors.h"
#include "frame/frame.h"
#include "frame/start_up.h"
#include "platform/host/stop_signals.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/machine.h"
#include "platform/screen/video.h"
#include "subsystem/verify.h"
#include "ui/process_state.h"
#include "ui/screen.h"
#include "volume/catalog_json.h"

namespace kov {

void start_fresh_machine() {
    machine_reset();
    // The records each layer keeps between calls, back at their start
    // values: nothing of an earlier run in the same process carries over.
    reset_stop_record();
    keyboard_reset();
    reset_process_state();
    reset_sector_state();
    reset_file_size_probe();
    reset_catalog_document();
    reset_saved_cursor();
    // The start drive and directory are those of the emulated DOS now, as
    // the frame records them at start-up.
    record_start_dir();
    bios_set_video_mode(3);
    console_set_screen(true);
    install_critical_error_handler();
    allocate_copy_buffer();
    restore_start_dir();
}

}  // namespace kov
