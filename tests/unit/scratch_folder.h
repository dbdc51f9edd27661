// A fresh folder for one test, made and removed with the C++ library so that the code under test
// is checked against something other than itself.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "base/path.h"

namespace morvex::test {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device random;
    root_ = std::filesystem::temp_directory_path() /
            ("morvex-unit-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(root_);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // `relative` is UTF-8 with '/' between names.
  base::Path path(std::string_view relative = {}) const {
    const std::u8string root = root_.u8string();
    base::Path path(std::string(root.begin(), root.end()));
    return relative.empty() ? path : path / relative;
  }
  std::filesystem::path std_path(std::string_view relative = {}) const {
    return root_ / std::u8string(relative.begin(), relative.end());
  }

  void write(std::string_view relative, std::string_view content) const {
    std::ofstream(std_path(relative), std::ios::binary) << content;
  }
  std::string read(std::string_view relative) const {
    const auto path = std_path(relative);
    std::string content(static_cast<std::size_t>(std::filesystem::file_size(path)), '\0');
    std::ifstream(path, std::ios::binary)
        .read(content.data(), static_cast<std::streamsize>(content.size()));
    return content;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace morvex::test
