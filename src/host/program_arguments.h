// The program's arguments, in UTF-8, without the program's own name.
#pragma once

#include <string>
#include <vector>

#include "host/deploy/options.h"

namespace morvex::host {

std::vector<std::string> program_arguments(int argc, char** argv);

// How this platform writes switches.
SwitchStyle platform_switch_style();

}  // namespace morvex::host
