// The origin under which the shell serves the embedded page.
#pragma once

#include <string>
#include <string_view>

namespace morvex::shell::gtk {

inline constexpr std::string_view APP_SCHEME = "morvex";
inline constexpr std::string_view APP_ORIGIN = "morvex://app";

inline bool is_app_uri(std::string_view uri) {
  return uri.starts_with(APP_ORIGIN) &&
         (uri.size() == APP_ORIGIN.size() || uri[APP_ORIGIN.size()] == '/');
}

inline std::string app_uri(std::string_view path) {
  return std::string(APP_ORIGIN) + std::string(path);
}

}  // namespace morvex::shell::gtk
