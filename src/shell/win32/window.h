// A top-level Win32 window holding the app's WebView2 web view (web_view.h).
#pragma once

#include <windows.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "shell/app_handle.h"
#include "shell/detail/window_core.h"
#include "shell/shell_config.h"
#include "shell/win32/web_view.h"

namespace morvex::shell::win32 {

class WebView2Window final : public WebView {
 public:
  // Once per process, before the first window.
  static std::expected<void, std::string> register_class();

  // Creates the window at its configured size, centred if so configured, and shows it. The web
  // view follows with start_web_view.
  static std::expected<std::shared_ptr<WebView2Window>, std::string> open(
      const AppHandle& app, const WindowConfig& config);
  ~WebView2Window() override;

  void close() override;
  void minimize() override;
  void toggle_maximize() override;
  std::expected<void, std::string> start_dragging() override;
  void set_fullscreen(bool fullscreen) override;
  bool is_fullscreen() const override { return fullscreen_; }
  bool is_maximized() const override;
  void set_focus() override;

 private:
  WebView2Window(AppHandle app, const WindowConfig& config);

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  // Each answers the messages of one concern, or leaves a message to the next.
  std::optional<LRESULT> handle_frame(UINT message, WPARAM wparam, LPARAM lparam);
  std::optional<LRESULT> handle_web_view(UINT message, WPARAM wparam);
  std::optional<LRESULT> handle_lifetime(UINT message);
  bool draws_own_frame() const { return !decorations_ && !fullscreen_; }
  RECT frame_borders() const;
  LRESULT on_nccalcsize(WPARAM wparam, LPARAM lparam);
  LRESULT on_nchittest(WPARAM wparam, LPARAM lparam);
  void on_getminmaxinfo(MINMAXINFO* info) const;
  void on_dpichanged(const RECT& suggested);
  void on_size(WPARAM kind);
  void on_close();
  void on_destroy();
  void on_paint();
  HWND native_window() const override { return hwnd_; }
  RECT web_view_bounds() const override;

  detail::WindowSize min_size_;
  bool decorations_;
  HWND hwnd_ = nullptr;
  bool fullscreen_ = false;
  LONG_PTR windowed_style_ = 0;
  WINDOWPLACEMENT windowed_placement_{};
};

}  // namespace morvex::shell::win32
