/*
 * Two window callbacks: one refuses a close request while Busy is set, the other focuses the main
 * window if there is one.
 */
#include "host/window/window_guards.h"

#include "host/busy.h"
#include "host/window/config.h"

namespace morvex::host {

void close_guard(const shell::WindowHandle& window, shell::WindowEvent& event) {
  if (event.kind() != shell::WindowEventKind::CloseRequested) return;
  // Without a Busy nothing can be installing.
  const auto busy = window.app().state<Busy>();
  // The refusal is not remembered: when the install ends, the user has to ask again.
  if (busy && busy->get().is_set()) event.prevent_close();
}

void focus_main_window(const shell::AppHandle& app, std::vector<std::string>, std::string) {
  if (const auto window = app.get_window(kMainWindowLabel)) window->set_focus();
}

}  // namespace morvex::host
