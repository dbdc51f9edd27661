// Start-up: registers what the program needs with the shell, in order, and runs it.
#pragma once

#include "core/install/catalog.h"
#include "host/window/commands.h"

namespace morvex::host {

// The commands' work against a release server: the catalog lookup and the install worker.
ReleaseWork release_work(core::ReleaseSource source);

// Returns only on a start-up fault, with shell::kStartUpFailureStatus; otherwise the shell ends
// the process when the window has closed.
int run_installer(ReleaseWork work);

}  // namespace morvex::host
