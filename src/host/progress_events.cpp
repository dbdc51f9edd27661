#include "host/progress_events.h"

namespace morvex::host {

shell::Json progress_json(const core::Progress& progress) {
  return shell::Json{{"division", progress.division},
                     {"phase", progress.phase},
                     {"received", progress.received},
                     {"total", progress.total}};
}

// Building the JSON or sending it may throw, and an exception leaving a noexcept function would
// end the program.
void AppProgressEvents::emit(const core::Progress& progress) noexcept {
  try {
    app_.emit(kInstallProgressEvent, progress_json(progress));
  } catch (...) {
    // A lost progress report changes nothing about the install.
  }
}

}  // namespace morvex::host
