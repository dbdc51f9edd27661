// The tests keep their own folders as std::filesystem paths; the program takes base::Path.
#pragma once

#include <filesystem>
#include <string>

#include "base/path.h"

namespace morvex::test {

inline base::Path to_base_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return base::Path(std::string(text.begin(), text.end()));
}

inline std::filesystem::path to_std_path(const base::Path& path) {
  return std::filesystem::path(std::u8string(path.text().begin(), path.text().end()));
}

}  // namespace morvex::test
