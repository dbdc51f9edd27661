// The shell operations a page may use, granted per window label.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::shell {

// Every operation the shell offers to pages. A page gets only those that a grant names.
inline constexpr std::array<std::string_view, 12> kShellOperations = {
    "event.listen",
    "event.unlisten",
    "event.emit",
    "event.emit_to",
    "window.close",
    "window.minimize",
    "window.toggle_maximize",
    // The drag region's double press; granted on its own like the script that sends it.
    "window.internal_toggle_maximize",
    "window.start_dragging",
    "window.set_fullscreen",
    "window.is_fullscreen",
    "window.is_maximized",
};

struct PermissionGrant {
  std::vector<std::string> windows;
  std::vector<std::string> operations;
};

class PermissionSet {
 public:
  PermissionSet() = default;
  explicit PermissionSet(std::vector<PermissionGrant> grants) : grants_(std::move(grants)) {}

  bool allows(std::string_view window_label, std::string_view operation) const;
  // The first granted operation that the shell does not offer, if any: a build-time mistake.
  std::optional<std::string> unknown_operation() const;

 private:
  std::vector<PermissionGrant> grants_;
};

// The failure a page gets for an operation outside its set.
std::string not_allowed_text(std::string_view operation, std::string_view window_label);

}  // namespace morvex::shell
