// DOS2DOS / D2D directory [directory] -- one KOV directory into another.
#include <string>
#include <vector>

#include "copy/copies.h"
#include "disc/drive_services.h"
#include "frame/command_line.h"
#include "frame/copy_arguments.h"
#include "ui/operation_status.h"
#include "ui/process_state.h"
#include "ui/text.h"
#include "ui/screen.h"
#include "ui/output_record.h"

namespace kov {

int command_dos2dos(command_args arguments) {
    const std::vector<std::string> names = plain_names(arguments);
    if (names.empty()) { usage_error(arguments, "Missing parameter!\n", arguments[1] + " needs a source directory"); }
    refuse_extra_names(arguments, names, 2, "a source and one destination directory");
    take_copy_directory(presets.source_dir, names[0]);
    take_copy_directory(presets.dest_dir, names.size() > 1 ? names[1] : ".");
    batch_wait(arguments);

    // The names keep the spelling typed, which a host drive finds first.
    upcase_drive_letter(presets.source_dir);
    upcase_drive_letter(presets.dest_dir);
    // A missing destination is made only for a source there is to copy.
    if (dos_exists(presets.source_dir + "KOVYUF.DIR") &&
        !make_copy_destination(presets.dest_dir, "Cannot access destination directory!\n", output.quiet)) {
        return 1;
    }
    switch (same_directory(presets.source_dir, presets.dest_dir)) {
    case directory_match::different:
        return kov_to_kov_copy(output) != operation_ok ? 1 : 0;
    case directory_match::first_not_entered:
        show_message("Cannot access source directory!\n");
        break;
    case directory_match::second_not_entered:
        show_message("Cannot access destination directory!\n");
        break;
    case directory_match::same:
        show_message("Source and destination directories must be different!\n");
        break;
    }
    return 1;
}

}  // namespace kov
