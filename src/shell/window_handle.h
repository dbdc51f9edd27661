// A window as the program sees it: its label, its app, a focus request, and the events its
// handlers may act on.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/app_handle.h"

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

namespace detail {
class WindowCore;
}  // namespace detail

// The program's handle of a window. Main thread only.
class WindowHandle {
 public:
  WindowHandle(AppHandle app, std::shared_ptr<detail::WindowCore> window)
      : app_(std::move(app)), window_(std::move(window)) {}

  const std::string& label() const;
  const AppHandle& app() const { return app_; }
  void set_focus() const;

 private:
  AppHandle app_;
  std::shared_ptr<detail::WindowCore> window_;
};

using WindowEventHandler = std::function<void(const WindowHandle&, WindowEvent&)>;

}  // namespace morvex::shell
