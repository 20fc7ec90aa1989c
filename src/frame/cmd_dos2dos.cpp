// DOS2DOS / D2D directory [directory] -- one KOV directory into another.
#include <string>
#include <vector>

#include "copy/copies.h"
#include "disc/drive_services.h"
#include "frame/command_line.h"
#include "frame/copy_arguments.h"
#include "ui/operation_status.h"
#include "ui/text.h"
#include "ui/screen.h"
#include "ui/output_record.h"

namespace kov {

int command_dos2dos(command_args arguments) {
    const std::vector<std::string> names = plain_names(arguments);
    if (names.empty()) { usage_error(arguments, "Missing parameter!\n", arguments[1] + " needs a source directory"); }
    refuse_extra_names(arguments, names, 2, "a source and one destination directory");
    kov_copy_request request;
    request.policy = output;
    take_copy_directory(request.source_dir, names[0]);
    take_copy_directory(request.dest_dir, names.size() > 1 ? names[1] : ".");
    batch_wait(arguments);

    // The names keep the spelling typed, which a host drive finds first.
    upcase_drive_letter(request.source_dir);
    upcase_drive_letter(request.dest_dir);
    // A missing destination is made only for a source there is to copy.
    if (dos_exists(request.source_dir + "KOVYUF.DIR") &&
        !make_copy_destination(request.dest_dir, "Cannot access destination directory!\n", output.quiet)) {
        return 1;
    }
    switch (same_directory(request.source_dir, request.dest_dir)) {
    case directory_match::different:
        return exit_code(copy_kov_to_kov(request));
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
