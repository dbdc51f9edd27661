#include "startup_failure.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "wide_text.h"

namespace morvex::shell::win32 {
namespace {

constexpr std::string_view RUNTIME_DOWNLOAD =
    "https://developer.microsoft.com/microsoft-edge/webview2/";

[[noreturn]] void fail(const AppIdentity& identity, const std::string& dialog_text,
                       std::string_view diagnostic) {
  std::fprintf(stderr, "%s could not start: %.*s\n", identity.product_name.c_str(),
               static_cast<int>(diagnostic.size()), diagnostic.data());
  std::fflush(nullptr);
  MessageBoxW(nullptr, to_wide(dialog_text).c_str(), to_wide(identity.product_name).c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  // Jobs and the web view's own threads may still run; nothing of them needs to finish.
  std::_Exit(FAILURE_EXIT_STATUS);
}

}  // namespace

void fail_without_runtime(const AppIdentity& identity, std::string_view diagnostic) {
  const std::string& name = identity.product_name;
  fail(identity,
       name +
           " needs the Microsoft Edge WebView2 Runtime, which is not installed on this "
           "computer.\n\nDownload the Evergreen WebView2 Runtime from\n" +
           std::string(RUNTIME_DOWNLOAD) + "\ninstall it, and then start " + name + " again.",
       diagnostic);
}

void fail_to_show_window(const AppIdentity& identity, std::string_view diagnostic) {
  fail(identity,
       identity.product_name + " could not open its window.\n\n" + std::string(diagnostic),
       diagnostic);
}

}  // namespace morvex::shell::win32
