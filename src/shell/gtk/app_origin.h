// The origin under which the shell serves the embedded page.
#pragma once

#include <string>
#include <string_view>

namespace morvex::shell::gtk {

inline constexpr std::string_view kAppScheme = "morvex";
inline constexpr std::string_view kAppOrigin = "morvex://app";

inline bool is_app_uri(std::string_view uri) {
  return uri.starts_with(kAppOrigin) &&
         (uri.size() == kAppOrigin.size() || uri[kAppOrigin.size()] == '/');
}

inline std::string app_uri(std::string_view path) {
  return std::string(kAppOrigin) + std::string(path);
}

}  // namespace morvex::shell::gtk
