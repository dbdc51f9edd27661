#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "package/install/held_package.h"
#include "package/os/io_error.h"

namespace morvex {

// POSIX has no share modes: the download folder, open to its owner only, is what keeps others out.
std::expected<HeldPackage, std::string> HeldPackage::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(last_io_error_text());
  return HeldPackage(fd);
}

std::expected<std::size_t, std::string> HeldPackage::read(std::span<std::byte> buffer) {
  for (;;) {
    const ssize_t count = ::read(static_cast<int>(handle_), buffer.data(), buffer.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return std::unexpected(last_io_error_text());
  }
}

void HeldPackage::close() noexcept {
  if (handle_ == kInvalidHandle) return;
  ::close(static_cast<int>(handle_));
  handle_ = kInvalidHandle;
}

}  // namespace morvex
