// The process-wide records back to their start-up values.
#include "ui/process_state.h"
#include "ui/output_record.h"

namespace kov {

start_place_state start_place;
preset_values presets;

void reset_process_state() {
    display = display_attributes{};
    run_mode = run_mode_state{};
    output = output_policy{};
    start_place = start_place_state{};
    presets = preset_values{};
    selected_drive = drive_selection{};
}

}  // namespace kov
