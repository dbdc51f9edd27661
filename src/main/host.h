// Start-up: registers what the program needs with the shell, in order, and runs it.
#pragma once

#include "catalog.h"

namespace morvex::host {

// Returns only on a start-up fault, with the exit status 101; otherwise the shell ends the
// process when the window has closed.
int run_installer(ReleaseSource source);

}  // namespace morvex::host
