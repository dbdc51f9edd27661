// The web view half of a Win32 window: its WebView2 web view, created and re-created, the page on
// the app's origin, the bridge over web messages, and the navigation rules. The native window
// (window.h) derives from it and gives it the window to live in.
#pragma once

#include <windows.h>
// The SDK header wants the declarations of windows.h first.
#include <WebView2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app_handle.h"
#include "shell/detail/window_core.h"
#include "shell/win32/com_ptr.h"
#include "shell/win32/page_server.h"

namespace morvex::shell::win32 {

class WebView : public detail::WindowCore {
 public:
  // Starts creating a WebView2 environment; the handler runs later on the UI thread.
  using EnvironmentFactory =
      std::function<HRESULT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*)>;

  // Creates the web view in the window from a new environment and loads the start page. Transient
  // failures are tried again a few times; a lasting failure takes the shell's failure path.
  void start_web_view(EnvironmentFactory factory);

 protected:
  // The timer of the native window that starts the next attempt to create the web view.
  static constexpr UINT_PTR kRetryTimer = 1;

  WebView(AppHandle app, std::string label, std::string start_path);

  // The native window the web view is created in, and the part of its client area it covers.
  virtual HWND native_window() const = 0;
  virtual RECT web_view_bounds() const = 0;

  // Empty until the web view exists, and again after it was closed.
  ICoreWebView2Controller* controller() const { return controller_.get(); }
  void create_environment();
  void focus_page();
  void close_web_view();

 private:
  void create_controller(ICoreWebView2Environment* environment);
  void creation_failed(std::string_view what, HRESULT result);
  void attach_web_view(ComPtr<ICoreWebView2Controller> controller);
  void apply_settings();
  void serve_app_origin();
  void keep_page_on_origin();
  void follow_documents_and_messages();
  void recover_from_process_failures();
  void register_bridge_then_navigate();
  void navigate_to_start();
  void on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  void handle_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  void post_event(const std::string& event, const std::string& payload_json) final;

  std::string start_path_;
  std::optional<PageServer> page_server_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> web_view_;
  EnvironmentFactory create_environment_;
  // Creation attempts since the last success, and web views created again after their browser
  // process ended.
  int creation_attempts_ = 0;
  int browser_restarts_ = 0;
};

}  // namespace morvex::shell::win32
