// One exe holds the window: the libraries it needs are the system's, loaded when first called.
#include "core/install/catalog.h"
#include "host/window/window_program.h"
#include "host/window_launch.h"

namespace morvex::host {

int open_window(char**) {
  return run_installer(release_work(core::ReleaseSource::built_in()));
}

}  // namespace morvex::host
