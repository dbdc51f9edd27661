/*
 * Puts together the user's text for each kind of failed start and sends it through one routine
 * that prints, shows the box and exits, in that order. The dialog gets the long text with its
 * advice, the error stream the diagnostic alone. Control does not come back to the caller, so code
 * after a call can rely on the failure not having happened.
 */
#include "shell/win32/startup_failure.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/wide_text_win32.h"

namespace morvex::shell::win32 {
namespace {

constexpr std::string_view kRuntimeDownload =
    "https://developer.microsoft.com/microsoft-edge/webview2/";

[[noreturn]] void fail(const AppIdentity& identity, const std::string& dialog_text,
                       std::string_view diagnostic) {
  // The view need not end in a null, so its length goes along as the precision, which printf takes
  // as an int.
  std::fprintf(stderr, "%s could not start: %.*s\n", identity.product_name.c_str(),
               static_cast<int>(diagnostic.size()), diagnostic.data());
  // Flushed before the dialog blocks, and because _Exit may leave buffered output unwritten.
  std::fflush(nullptr);
  MessageBoxW(nullptr, base::to_wide(dialog_text).c_str(),
              base::to_wide(identity.product_name).c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  // Jobs and the web view's own threads may still run; nothing of them needs to finish.
  std::_Exit(kStartUpFailureStatus);
}

}  // namespace

void fail_without_runtime(const AppIdentity& identity, const RuntimeFailure& failure) {
  const std::string& name = identity.product_name;
  const std::string download =
      "Download the Evergreen WebView2 Runtime from\n" + std::string(kRuntimeDownload) + "\n";
  std::string text;
  // A new fault needs its own case: without one the text stays empty and so does the dialog.
  switch (failure.fault) {
    case RuntimeFault::NotInstalled:
      text = name +
             " needs the Microsoft Edge WebView2 Runtime, which is not installed on this "
             "computer.\n\n" +
             download + "install it, and then start " + name + " again.";
      break;
    case RuntimeFault::Outdated:
      text = name +
             " needs a newer version of the Microsoft Edge WebView2 Runtime than the one "
             "installed on this computer.\n\n" +
             download + "install it, and then start " + name + " again.";
      break;
    // From here on the dialog carries the description too; in the two cases above it goes only to
    // the error stream.
    case RuntimeFault::Damaged:
      text = name +
             " cannot use the Microsoft Edge WebView2 Runtime installed on this computer:\n" +
             failure.description + "\n\n" + download + "install it again, and then start " + name +
             " again.";
      break;
    case RuntimeFault::FixedVersionUnusable:
      // Installing the Evergreen runtime would not help: the variable takes precedence.
      text = name + " is set to use a fixed-version WebView2 Runtime but cannot use it:\n" +
             failure.description + "\n\nCorrect or remove " + base::to_utf8(kFixedVersionVariable) +
             ", and then start " + name + " again.";
      break;
  }
  fail(identity, text, failure.description);
}

void fail_to_show_window(const AppIdentity& identity, std::string_view diagnostic) {
  fail(identity,
       identity.product_name + " could not open its window.\n\n" + std::string(diagnostic),
       diagnostic);
}

}  // namespace morvex::shell::win32
