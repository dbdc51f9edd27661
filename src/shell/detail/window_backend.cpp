/*
 * Forwards the public window handle to its backend and carries window events to the app's
 * handlers.
 */
#include "shell/detail/window_backend.h"

#include "shell/detail/runtime.h"

namespace morvex::shell {

const std::string& Window::label() const {
  return backend_->label();
}

void Window::set_focus() const {
  backend_->set_focus();
}

WindowEvent dispatch_window_event(const AppHandle& app,
                                  const std::shared_ptr<WindowBackend>& window,
                                  WindowEventKind kind) {
  // One event passes through all the handlers, so a later one sees what an earlier one set, and
  // the caller reads the outcome from it.
  WindowEvent event(kind);
  const Window handle(app, window);
  for (const auto& handler : runtime_of(app).window_handlers) {
    try {
      handler(handle, event);
    } catch (...) {
      // Handlers run inside toolkit callbacks, which no exception may cross.
    }
  }
  return event;
}

void notify_resized(const AppHandle& app, const std::shared_ptr<WindowBackend>& window,
                    WindowSize size) {
  // Only this window's page is addressed, by label, and before the native handlers run.
  runtime_of(app).events().emit_to(window->label(), kResizedEvent,
                                   Json{{"width", size.width}, {"height", size.height}});
  dispatch_window_event(app, window, WindowEventKind::Resized);
}

}  // namespace morvex::shell
