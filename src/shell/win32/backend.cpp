// The shell's Windows backend: Win32 windows with WebView2 web views.
#include <windows.h>
// The SDK header wants the declarations of windows.h first.
#include <WebView2.h>
#include <shlobj.h>

#include <expected>
#include <string>
#include <vector>

#include "base/file_system.h"
#include "base/wide_text_win32.h"
#include "shell/detail/backend.h"
#include "shell/win32/co_task_text.h"
#include "shell/win32/main_thread.h"
#include "shell/win32/startup_failure.h"
#include "shell/win32/system_message.h"
#include "shell/win32/webview2_loader.h"
#include "shell/win32/window.h"

namespace morvex::shell::win32 {
namespace {

// Where the web view's profile goes: the per-user local application data folder, else the
// temporary folder; never beside the executable, which may be read-only or the Downloads folder.
std::expected<morvex::base::Path, std::string> profile_parent() {
  CoTaskText local;
  const HRESULT known =
      SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, local.put());
  if (SUCCEEDED(known)) return morvex::base::Path(morvex::base::to_utf8(local.view()));
  if (auto temporary = morvex::base::temp_directory()) return *temporary;
  return std::unexpected(
      describe_hresult("cannot find a folder for the web view's profile", known));
}

// The web view's profile: <local application data>\<identifier>\WebView2. Without a folder
// named, the runtime would put it beside the executable.
std::expected<std::wstring, std::string> user_data_folder(const std::string& identifier) {
  auto parent = profile_parent();
  if (!parent) return std::unexpected(std::move(parent.error()));
  const morvex::base::Path folder = *parent / identifier / "WebView2";
  (void)morvex::base::create_directories(folder);
  return morvex::base::to_wide(folder.text());
}

class Win32Backend final : public detail::Backend {
 public:
  detail::AppRuntime::MainThreadPoster main_thread_poster() override { return post_to_main; }

  void run(const AppHandle& app) override {
    const ShellConfig& config = detail::runtime_of(app).config;
    // Before any window: without a runtime there is nothing to show in one.
    const auto loader = WebView2Loader::load();
    if (!loader) fail_without_runtime(config.identity, loader.error());

    for (const auto& window_config : config.windows) {
      auto window = WebView2Window::open(app, window_config);
      if (!window) fail_to_show_window(config.identity, window.error());
      windows_.push_back(std::move(*window));
    }

    // The loader lives on this frame for as long as the message loop runs.
    const auto folder = user_data_folder(config.identity.identifier);
    if (!folder) fail_to_show_window(config.identity, folder.error());
    const std::wstring profile = *folder;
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
  std::vector<std::shared_ptr<WebView2Window>> windows_;
};

}  // namespace
}  // namespace morvex::shell::win32

namespace morvex::shell::detail {

std::expected<std::unique_ptr<Backend>, std::string> create_backend(const ShellConfig&) {
  // The executable's manifest asks for the same; a process without one still gets sharp text.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // WebView2 runs its callbacks on a single-threaded apartment's message loop.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return std::unexpected(win32::describe_hresult("cannot initialise COM", com));
  if (!win32::start_main_thread_queue()) {
    return std::unexpected(win32::describe_last_error("cannot create the shell's message window"));
  }
  if (auto registered = win32::WebView2Window::register_class(); !registered) {
    return std::unexpected(registered.error());
  }
  return std::make_unique<win32::Win32Backend>();
}

}  // namespace morvex::shell::detail
