// The shell operations a page may use, granted per window label.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::shell {

struct PermissionGrant {
  std::vector<std::string> windows;
  std::vector<std::string> operations;
};

class PermissionSet {
 public:
  PermissionSet() = default;
  explicit PermissionSet(std::vector<PermissionGrant> grants) : grants_(std::move(grants)) {}

  bool allows(std::string_view window_label, std::string_view operation) const;
  // The first granted operation that the shell does not offer (shell_operations.h), if any: a
  // build-time mistake.
  std::optional<std::string> unknown_operation() const;

 private:
  std::vector<PermissionGrant> grants_;
};

// The failure a page gets for an operation outside its set.
std::string not_allowed_text(std::string_view operation, std::string_view window_label);

}  // namespace morvex::shell
