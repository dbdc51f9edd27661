// The platform's side of a window, as the shell's insides drive it, and the window events they
// report.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "shell/app_handle.h"
#include "shell/detail/event_bus.h"
#include "shell/detail/page_listeners.h"
#include "shell/window.h"

namespace morvex::shell {

struct WindowSize {
  int width = 0;
  int height = 0;
};

// One native window with its web view, implemented by the platform backend. Every member but
// deliver() runs on the main thread.
class WindowBackend : public EventTarget {
 public:
  // A close request: it passes the window-event handlers, which may keep the window open.
  virtual void close() = 0;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  // Moves the window with the mouse, from the button press the page has just seen.
  virtual std::expected<void, std::string> start_dragging() = 0;
  virtual void set_fullscreen(bool fullscreen) = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_maximized() const = 0;
  // Keyboard focus and to the front.
  virtual void set_focus() = 0;

  PageListeners& page_listeners() { return page_listeners_; }

 private:
  PageListeners page_listeners_;
};

// The event handlers of the app, in the order they were registered; a handler that throws is
// skipped. Returns the event as the handlers left it.
WindowEvent dispatch_window_event(const AppHandle& app,
                                  const std::shared_ptr<WindowBackend>& window,
                                  WindowEventKind kind);

// The page's own resized notification and the Resized window event.
inline constexpr std::string_view kResizedEvent = "shell:resized";
void notify_resized(const AppHandle& app, const std::shared_ptr<WindowBackend>& window,
                    WindowSize size);

}  // namespace morvex::shell
