// Entry point: the platform takes the machine options, the frame the rest.
#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame/program_options.h"
#include "platform/machine.h"
#include "platform/screen/console.h"
#include "platform/screen/terminal.h"
#include "ui/output_record.h"
#include "ui/process_state.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    std::string error;
    auto rest = kov::take_program_options(args, kov::output, error);
    if (!rest) {
        kov::error_write("kov: " + error + "\n");
        return 1;
    }
    // A command runs once and ends; only the menu looks at directories often
    // enough for their change notices to pay.
    if (rest->size() > 1) {
        kov::machine().watch_directories = false;
    } else {
        // The menu's display is the terminal: on one that shows no colour the
        // frame chooses the monochrome attributes.
        kov::machine().colourless_terminal = kov::terminal_shows_no_colour();
    }
    return kov::kov_main(*rest);
}
