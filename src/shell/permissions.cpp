#include "shell/permissions.h"

#include <algorithm>

#include "shell/detail/shell_operations.h"

namespace morvex::shell {

bool PermissionSet::allows(std::string_view window_label, std::string_view operation) const {
  return std::ranges::any_of(grants_, [&](const PermissionGrant& grant) {
    return std::ranges::find(grant.windows, window_label) != grant.windows.end() &&
           std::ranges::find(grant.operations, operation) != grant.operations.end();
  });
}

std::optional<std::string> PermissionSet::unknown_operation() const {
  for (const auto& grant : grants_) {
    for (const auto& operation : grant.operations) {
      if (!detail::is_shell_operation(operation)) {
        return operation;
      }
    }
  }
  return std::nullopt;
}

std::string not_allowed_text(std::string_view operation, std::string_view window_label) {
  return "shell operation `" + std::string(operation) + "` is not allowed in window `" +
         std::string(window_label) + "`";
}

}  // namespace morvex::shell
