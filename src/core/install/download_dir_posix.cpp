/*
 * Fills a buffer with random bytes from the kernel and makes a directory that only its owner can
 * use, returning failures as values.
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
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(base::last_io_error_text());
    }
    // getrandom may give fewer bytes than asked, so the next round continues behind them.
    filled += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, PrivateDirFailure> create_private_dir(const base::Path& path) {
  if (::mkdir(path.text().c_str(), S_IRWXU) == 0) return {};
  // Read before the error text is built, as that may change errno.
  const bool taken = errno == EEXIST;
  return std::unexpected(PrivateDirFailure{base::last_io_error_text(), taken});
}

}  // namespace morvex::core
