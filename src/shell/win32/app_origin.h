// The origin under which the shell serves the embedded page. A name under .localhost never leaves
// the machine, and https makes the page a secure context, as on Linux.
#pragma once

#include <string>
#include <string_view>

namespace morvex::shell::win32 {

inline constexpr std::wstring_view kAppOrigin = L"https://morvex.localhost";
// The web view's request filter for everything under the origin.
inline constexpr wchar_t kAppFilter[] = L"https://morvex.localhost/*";

inline bool is_app_uri(std::wstring_view uri) {
  return uri.starts_with(kAppOrigin) &&
         (uri.size() == kAppOrigin.size() || uri[kAppOrigin.size()] == L'/');
}

inline std::wstring app_uri(std::wstring_view path) {
  return std::wstring(kAppOrigin) + std::wstring(path);
}

// The path of an address under the origin, without query and fragment; "/" for the origin itself.
inline std::wstring_view app_path(std::wstring_view uri) {
  std::wstring_view path = uri.substr(kAppOrigin.size());
  path = path.substr(0, path.find_first_of(L"?#"));
  return path.empty() ? std::wstring_view(L"/") : path;
}

}  // namespace morvex::shell::win32
