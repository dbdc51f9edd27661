// The operations the shell offers to pages (see kShellOperations), run for the page's own window.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app_handle.h"
#include "json.h"
#include "window.h"

namespace morvex::shell {

// Main thread. Refuses an operation that the window's permissions do not grant.
std::expected<Json, std::string> run_shell_operation(const AppHandle& app, WindowBackend& window,
                                                     std::string_view operation, const Json& args);

}  // namespace morvex::shell
