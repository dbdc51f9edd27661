// The command-line modes (--install, --layout, --list, --help, --version): no window, no web view,
// no dialog and no part in the window's single-instance hand-over. Dispatched from main before
// anything of the shell exists.
#pragma once

#include <span>
#include <string>

#include "host/deploy/options.h"

namespace morvex::host {

// The process's exit code.
int run_deploy(std::span<const std::string> args, SwitchStyle style);

}  // namespace morvex::host
