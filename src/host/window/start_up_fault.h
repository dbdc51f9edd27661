// Telling the user that the program could not start.
#pragma once

#include <string_view>

namespace morvex::host {

// "Morvex Installer could not start: <diagnostic>" on standard error; on Windows, where a GUI
// program has no console to show it, in a dialog as well.
void report_start_up_fault(std::string_view diagnostic);

}  // namespace morvex::host
