// WebView2Loader.dll, loaded at run time from the executable's folder, so that a missing loader or
// a missing WebView2 Runtime are failures the shell can tell the user about.
#pragma once

#include <windows.h>
// The SDK header wants the declarations of windows.h first.
#include <WebView2.h>

#include <expected>
#include <string>

namespace morvex::shell::win32 {

class WebView2Loader {
 public:
  enum class Fault { LoaderMissing, RuntimeMissing };
  struct Failure {
    Fault fault;
    std::string description;
  };

  // Loads the DLL and checks that a WebView2 Runtime is installed.
  static std::expected<WebView2Loader, Failure> load();

  // The installed runtime's version, e.g. "131.0.2903.40".
  const std::string& runtime_version() const { return runtime_version_; }

  // Starts creating the environment; the handler runs later on this thread's message loop.
  HRESULT create_environment(
      const std::wstring& user_data_folder,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;

 private:
  using CreateEnvironment =
      HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

  CreateEnvironment create_environment_ = nullptr;
  std::string runtime_version_;
};

}  // namespace morvex::shell::win32
