// The operations the shell offers to pages, run for the page's own window: one table gives their
// names and handlers.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "shell/detail/window_core.h"
#include "shell/json.h"

namespace morvex::shell::detail {

class AppRuntime;

bool is_shell_operation(std::string_view name);
std::vector<std::string> shell_operation_names();

// Main thread. Refuses an operation that the window's permissions do not grant.
std::expected<Json, std::string> run_shell_operation(AppRuntime& runtime, WindowCore& window,
                                                     std::string_view operation, const Json& args);

}  // namespace morvex::shell::detail
