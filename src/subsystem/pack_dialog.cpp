// Pack's questions on the menu, around the pack of subsystem/pack.cpp.
#include "subsystem/pack_dialog.h"

#include <string>

#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "subsystem/directory_file.h"
#include "subsystem/pack.h"
#include "subsystem/scratch_text.h"
#include "ui/process_state.h"
#include "ui/prompts.h"

namespace kov {

namespace {

// Any key; an extended key is taken whole.
void wait_any_key() {
    if (dos_read_key() == 0) { dos_read_key(); }
}

// The pause before the directory file is looked for once more.
void see_to_the_disc() {
    console_write("Please make sure the disc is accessible. Hit any key to continue.\n");
    wait_any_key();
}

}  // namespace

operation_end kov_pack(const output_policy& policy) {
    if (!policy.interactive()) { return pack_directory({presets.source_dir, policy, {}}); }
    const std::string prompt =
        scratch_text("Name of the directory that contains %s you want to pack.\n", kov_directory_name);
    if (ask_directory(prompt, presets.source_dir, empty_answer::refused) != 0) { return operation_end::left; }
    return pack_directory({presets.source_dir, policy, see_to_the_disc});
}

}  // namespace kov
