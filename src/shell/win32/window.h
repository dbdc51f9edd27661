// A top-level Win32 window holding the app's WebView2 web view.
#pragma once

#include <windows.h>
// The SDK header wants the declarations of windows.h first.
#include <WebView2.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app_handle.h"
#include "shell/detail/window_core.h"
#include "shell/shell_config.h"
#include "shell/win32/com_ptr.h"
#include "shell/win32/page_server.h"

namespace morvex::shell::win32 {

class WebView2Window final : public detail::WindowCore {
 public:
  // Starts creating a WebView2 environment; the handler runs later on the UI thread.
  using EnvironmentFactory =
      std::function<HRESULT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*)>;

  // Once per process, before the first window.
  static std::expected<void, std::string> register_class();

  // Creates the window at its configured size, centred if so configured, and shows it. The web
  // view follows with start_web_view.
  static std::expected<std::shared_ptr<WebView2Window>, std::string> open(
      const AppHandle& app, const WindowConfig& config);
  ~WebView2Window() override;

  // Creates the web view in the window from a new environment and loads the start page. Transient
  // failures are tried again a few times; a lasting failure takes the shell's failure path.
  void start_web_view(EnvironmentFactory factory);

  void close() override;
  void minimize() override;
  void toggle_maximize() override;
  std::expected<void, std::string> start_dragging() override;
  void set_fullscreen(bool fullscreen) override;
  bool is_fullscreen() const override { return fullscreen_; }
  bool is_maximized() const override;
  void set_focus() override;

 private:
  // The timer that starts the next attempt to create the web view.
  static constexpr UINT_PTR kRetryTimer = 1;

  WebView2Window(AppHandle app, const WindowConfig& config);

  // The native window (win32_window.cpp).
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  bool draws_own_frame() const { return !decorations_ && !fullscreen_; }
  RECT frame_borders() const;
  LRESULT on_nccalcsize(WPARAM wparam, LPARAM lparam);
  LRESULT on_nchittest(WPARAM wparam, LPARAM lparam);
  void on_getminmaxinfo(MINMAXINFO* info) const;
  void on_size(WPARAM kind);
  void on_close();
  void on_destroy();
  void on_paint();
  RECT web_view_bounds() const;

  // The web view in it (win32_web_view.cpp).
  void create_environment();
  void create_controller(ICoreWebView2Environment* environment);
  void creation_failed(std::string_view what, HRESULT result);
  void attach_web_view(ComPtr<ICoreWebView2Controller> controller);
  void apply_settings();
  void add_web_view_handlers();
  void register_bridge_then_navigate();
  void navigate_to_start();
  void on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  void close_web_view();
  void focus_page();
  void handle_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  void post_event(const std::string& event, const std::string& payload_json) override;

  std::string start_path_;
  detail::WindowSize min_size_;
  bool decorations_;
  HWND hwnd_ = nullptr;
  std::optional<PageServer> page_server_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> web_view_;
  EnvironmentFactory create_environment_;
  // Creation attempts since the last success, and web views created again after their browser
  // process ended.
  int creation_attempts_ = 0;
  int browser_restarts_ = 0;
  bool fullscreen_ = false;
  LONG_PTR windowed_style_ = 0;
  WINDOWPLACEMENT windowed_placement_{};
};

}  // namespace morvex::shell::win32
