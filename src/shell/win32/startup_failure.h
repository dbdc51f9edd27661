// The shell's own failure path on Windows, when the window or its web view cannot be shown: it
// tells the user in a dialog and on the standard error stream, then ends the process with
// kStartUpFailureStatus.
#pragma once

#include <string_view>

#include "shell/shell_config.h"
#include "shell/win32/webview2_runtime.h"

namespace morvex::shell::win32 {

// No WebView2 Runtime the shell can use: the dialog says why, and what to install or change.
[[noreturn]] void fail_without_runtime(const AppIdentity& identity, const RuntimeFailure& failure);

// Any other failure to create the window or its web view.
[[noreturn]] void fail_to_show_window(const AppIdentity& identity, std::string_view diagnostic);

}  // namespace morvex::shell::win32
