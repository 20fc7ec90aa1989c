// The program frame: start-up, the main menu, the exit path.
#pragma once

#include <string>
#include <vector>

#include "frame/version.h"

namespace kov {

// The program: arguments after the machine options were taken out.
int kov_main(const std::vector<std::string>& args);
void video_setup();
void install_critical_error_handler();
void allocate_copy_buffer();
int main_menu();

}  // namespace kov
