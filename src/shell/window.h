// A window as the program and the page's shell operations see it.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "app_handle.h"
#include "event_bus.h"
#include "page_listeners.h"

namespace morvex::shell {

enum class WindowEventKind { CloseRequested, Resized, Destroyed };

class WindowEvent {
 public:
  explicit WindowEvent(WindowEventKind kind) : kind_(kind) {}
  WindowEventKind kind() const { return kind_; }
  // Keeps the window open after a close request.
  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

 private:
  WindowEventKind kind_;
  bool close_prevented_ = false;
};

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

// The program's handle of a window. Main thread only.
class Window {
 public:
  Window(AppHandle app, std::shared_ptr<WindowBackend> backend)
      : app_(std::move(app)), backend_(std::move(backend)) {}

  const std::string& label() const { return backend_->label(); }
  const AppHandle& app() const { return app_; }
  void set_focus() const { backend_->set_focus(); }

 private:
  AppHandle app_;
  std::shared_ptr<WindowBackend> backend_;
};

using WindowEventHandler = std::function<void(const Window&, WindowEvent&)>;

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
