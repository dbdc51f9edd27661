#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/io_error.h"
#include "core/install/download_dir_platform.h"

namespace morvex::core {

std::expected<std::filesystem::path, std::string> user_temp_dir() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir != '\0') return std::filesystem::path(tmpdir);
  return std::filesystem::path("/tmp");
}

std::expected<void, std::string> fill_random(std::span<unsigned char> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(base::last_io_error_text());
    }
    filled += static_cast<std::size_t>(n);
  }
  return {};
}

int create_private_dir(const std::filesystem::path& path) {
  return ::mkdir(path.c_str(), S_IRWXU) == 0 ? 0 : errno;
}

bool is_name_taken(int os_error) {
  return os_error == EEXIST;
}

// std::filesystem::remove_all does not follow symbolic links here.
void remove_dir_tree(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace morvex::core
