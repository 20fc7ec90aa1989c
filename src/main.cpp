// Entry point: the platform takes the machine options, the frame the rest.
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame/memory_guard.h"
#include "frame/program_options.h"
#include "platform/machine.h"
#include "platform/screen/console.h"
#include "platform/screen/terminal.h"
#include "ui/output_record.h"

namespace {

int run(int argc, char** argv) {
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

}  // namespace

int main(int argc, char** argv) {
    // Operations end at their own boundary when memory runs out; this is
    // for what is left outside one (the options, the saves at the end).
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    std::fwrite(kov::out_of_memory_text.data(), 1, kov::out_of_memory_text.size(), stderr);
    return 1;
}
