/*
 * Binds the release source to the two commands and starts the window. One Busy links the parts:
 * the install command takes it from the app's state, while the termination and close guards read
 * it to learn whether an install is running.
 */
#include "host/window/window_program.h"

#include <memory>

#include "core/install/install.h"
#include "host/busy.h"
#include "host/termination.h"
#include "host/window/config.h"
#include "host/window/start_up_fault.h"
#include "host/window/window_guards.h"
#include "shell/builder.h"

namespace morvex::host {

ReleaseWork release_work(core::ReleaseSource source) {
  // Both functions share this one source, and their copies keep it alive for work still running on
  // the pool.
  auto shared = std::make_shared<const core::ReleaseSource>(std::move(source));
  return ReleaseWork{
      .preview =
          [shared](std::string_view division) { return core::preview_package(division, *shared); },
      .install =
          [shared](core::ProgressSink& events, std::string_view division, std::string_view sha256) {
            return core::install_release(events, division, sha256, *shared);
          },
  };
}

int run_installer(ReleaseWork work) {
  auto busy = std::make_shared<Busy>();
  // Passes a copy of the pointer, since manage() below takes the original; both then refer to the
  // same Busy. The guard is a local, so it stays in place while run() is going.
  auto termination = guard_termination(busy);
  if (!termination) {
    report_start_up_fault(termination.error());
    return shell::kStartUpFailureStatus;
  }
  shell::Builder builder;
  builder.single_instance(focus_main_window)
      .manage(std::move(busy))
      .on_window_event(close_guard)
      .invoke_handler(command_handler(std::move(work)));
  auto app = std::move(builder).build(installer_config());
  if (!app) {
    report_start_up_fault(app.error());
    return shell::kStartUpFailureStatus;
  }
  std::move(*app).run();
}

}  // namespace morvex::host
