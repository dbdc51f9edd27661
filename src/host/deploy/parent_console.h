// Console output for the command-line modes of a program built for the GUI subsystem, which
// Windows starts without a console.
#pragma once

namespace morvex::host {

// Windows: attaches to the console of the process that started this one, when it has one, and
// points stdout and stderr that were not redirected to a file or pipe at it, for C and C++ output
// alike. Started without a console (by a deployment tool), nothing changes and output goes
// nowhere; no console window is opened. Elsewhere: nothing to do.
void attach_parent_console();

}  // namespace morvex::host
