// A fresh directory under the system's temporary folder, removed with everything in it on
// destruction.
#pragma once

#include <filesystem>
#include <string_view>

namespace morvex::test {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "morvex-test-");
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace morvex::test
