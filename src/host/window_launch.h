// Opening the window, which main does when the program is given no arguments.
#pragma once

namespace morvex::host {

// Runs the window program with the program's own arguments; returns only on a start-up fault,
// with shell::kStartUpFailureStatus.
int open_window(char** argv);

}  // namespace morvex::host
