// Paths to and from the UTF-8 the command line, the log and the result file speak.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace morvex::host {

inline std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

inline std::filesystem::path path_from_text(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace morvex::host
