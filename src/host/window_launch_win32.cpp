// One exe holds the window too: it needs only Windows's own DLLs, and those beyond the KnownDLLs
// are loaded at their first call.
#include "core/install/catalog.h"
#include "host/window/window_program.h"
#include "host/window_launch.h"

namespace morvex::host {

int open_window(char**) {
  return run_installer(release_work(core::ReleaseSource::built_in()));
}

}  // namespace morvex::host
