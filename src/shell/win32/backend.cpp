// The shell's Windows backend: Win32 windows with WebView2 web views.
#include <windows.h>
// The SDK header wants the declarations of windows.h first.
#include <WebView2.h>
#include <shlobj.h>

#include <filesystem>
#include <vector>

#include "base/wide_text_win32.h"
#include "shell/detail/backend.h"
#include "shell/win32/co_task_text.h"
#include "shell/win32/main_thread.h"
#include "shell/win32/startup_failure.h"
#include "shell/win32/system_message.h"
#include "shell/win32/webview2_loader.h"
#include "shell/win32/window.h"

namespace morvex::shell {
namespace {

// The web view's profile: %LOCALAPPDATA%\<identifier>\WebView2. Without it the runtime would put
// it beside the executable, which may be read-only.
std::wstring user_data_folder(const std::string& identifier) {
  win32::CoTaskText local;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, local.put()))) {
    return {};
  }
  const std::filesystem::path folder =
      std::filesystem::path(local.view()) / morvex::base::to_wide(identifier) / L"WebView2";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return folder.wstring();
}

class Win32Backend final : public Backend {
 public:
  AppRuntime::MainThreadPoster main_thread_poster() override { return win32::post_to_main; }

  void run(const AppHandle& app) override {
    const ShellConfig& config = runtime_of(app).config;
    // Before any window: without a runtime there is nothing to show in one.
    const auto loader = win32::WebView2Loader::load();
    if (!loader) win32::fail_without_runtime(config.identity, loader.error());

    for (const auto& window_config : config.windows) {
      auto window = win32::Win32ShellWindow::open(app, window_config);
      if (!window) win32::fail_to_show_window(config.identity, window.error());
      windows_.push_back(std::move(*window));
    }

    // The loader lives on this frame for as long as the message loop runs.
    const std::wstring profile = user_data_folder(config.identity.identifier);
    for (const auto& window : windows_) {
      window->start_web_view(
          [&loader, profile](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
            return loader->create_environment(profile, handler);
          });
    }

    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

 private:
  std::vector<std::shared_ptr<win32::Win32ShellWindow>> windows_;
};

}  // namespace

std::expected<std::unique_ptr<Backend>, std::string> create_backend(const ShellConfig&) {
  // The executable's manifest asks for the same; a process without one still gets sharp text.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // WebView2 runs its callbacks on a single-threaded apartment's message loop.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return std::unexpected(win32::describe_hresult("cannot initialise COM", com));
  if (!win32::start_main_thread_queue()) {
    return std::unexpected(win32::describe_last_error("cannot create the shell's message window"));
  }
  if (auto registered = win32::Win32ShellWindow::register_class(); !registered) {
    return std::unexpected(registered.error());
  }
  return std::make_unique<Win32Backend>();
}

}  // namespace morvex::shell
