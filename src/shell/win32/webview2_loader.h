// The WebView2 loader, built in: it finds the runtime (webview2_runtime.h) and creates the
// environment through the runtime's own DLL, so the program needs nothing beside it. A runtime that
// cannot be found or loaded is a failure the shell can tell the user about.
#pragma once

#include <windows.h>
// The SDK header wants the declarations of windows.h first.
#include <WebView2.h>

#include <expected>
#include <string>

#include "shell/win32/webview2_runtime.h"

namespace morvex::shell::win32 {

class WebView2Loader {
 public:
  using Fault = RuntimeFault;
  using Failure = RuntimeFailure;

  // Finds the runtime and loads its DLL.
  static std::expected<WebView2Loader, Failure> load();

  // Starts creating the environment; the handler runs later on this thread's message loop.
  HRESULT create_environment(
      const std::wstring& user_data_folder,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;

 private:
  // The runtime's export, as the SDK's loader calls it.
  using CreateEnvironment = HRESULT(STDMETHODCALLTYPE*)(
      bool check_running_instance, int runtime_type, PCWSTR user_data_folder,
      IUnknown* environment_options, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  enum class RuntimeType : int { Installed = 0, FixedVersion = 1 };

  WebView2Loader(CreateEnvironment create, RuntimeType type) : create_(create), type_(type) {}

  static std::expected<WebView2Loader, Failure> load_fixed_version(const base::Path& folder);
  static std::expected<WebView2Loader, Failure> load_installed();

  CreateEnvironment create_;
  RuntimeType type_;
};

}  // namespace morvex::shell::win32
