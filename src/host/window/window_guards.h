// What the program does when its window is asked to close or the program is started again.
#pragma once

#include <string>
#include <vector>

#include "shell/app_handle.h"
#include "shell/window_handle.h"

namespace morvex::host {

// Keeps the window open after a close request while an installation runs. Silent: the page
// already shows the running installation.
void close_guard(const shell::WindowHandle& window, shell::WindowEvent& event);

// A second start only brings the window to the front with the keyboard focus. Its arguments and
// working directory are not used.
void focus_main_window(const shell::AppHandle& app, std::vector<std::string> args, std::string cwd);

}  // namespace morvex::host
