#include "tests/support/temp_dir.h"

#include <random>
#include <string>

namespace morvex::test {

TempDir::TempDir(std::string_view prefix) {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device random;
  // create_directory reports a name that is taken, so a clash only draws again.
  do {
    path_ = base / (std::string(prefix) + std::to_string(random()));
  } while (!std::filesystem::create_directory(path_));
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace morvex::test
