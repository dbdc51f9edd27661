/*
 * Fills buffers from getrandom, creates directories open to their owner alone, and tells a taken
 * name by its errno value.
 */
#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/io_error.h"
#include "core/install/download_dir_platform.h"

namespace morvex::core {

std::expected<void, std::string> fill_random(std::span<unsigned char> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // A call may return fewer bytes than asked or be interrupted by a signal, so each round
    // continues at the first unfilled byte.
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(base::last_io_error_text());
    }
    filled += static_cast<std::size_t>(n);
  }
  return {};
}

int create_private_dir(const base::Path& path) {
  return ::mkdir(path.text().c_str(), S_IRWXU) == 0 ? 0 : errno;
}

bool is_name_taken(int os_error) {
  return os_error == EEXIST;
}

}  // namespace morvex::core
