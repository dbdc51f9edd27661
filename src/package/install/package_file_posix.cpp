#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "package/install/package_file.h"
#include "package/os/io_error.h"

namespace morvex {
namespace {

int descriptor(std::intptr_t handle) {
  return static_cast<int>(handle);
}

constexpr std::int64_t kWritebackStep = std::int64_t{8} << 20;

}  // namespace

std::expected<PackageFile, std::string> PackageFile::create_new(const std::filesystem::path& path) {
  // O_EXCL also refuses a symbolic link planted at the path.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(last_io_error_text());
  return PackageFile(fd);
}

std::expected<void, std::string> PackageFile::write_all(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor(handle_), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_io_error_text());
    }
    if (written == 0) return std::unexpected("failed to write whole buffer");
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    written_ += written;
  }
  // Starts writing the data back to the disk while the download goes on, so that the flush at
  // the end waits only for the last few megabytes. Advisory: a failure shows up in the flush.
  if (written_ - written_back_ >= kWritebackStep) {
    ::sync_file_range(descriptor(handle_), written_back_, written_ - written_back_,
                      SYNC_FILE_RANGE_WRITE);
    written_back_ = written_;
  }
  return {};
}

std::expected<void, std::string> PackageFile::discard_contents() {
  if (::ftruncate(descriptor(handle_), 0) != 0 || ::lseek(descriptor(handle_), 0, SEEK_SET) != 0) {
    return std::unexpected(last_io_error_text());
  }
  written_ = 0;
  written_back_ = 0;
  return {};
}

std::expected<void, std::string> PackageFile::flush_to_disk() {
  while (::fsync(descriptor(handle_)) != 0) {
    if (errno != EINTR) return std::unexpected(last_io_error_text());
  }
  return {};
}

// The data is already on the disk or the download has failed, so an error from close() changes
// nothing. It is not retried: on Linux the descriptor is gone even when close() reports EINTR.
void PackageFile::close() noexcept {
  if (handle_ == kInvalidHandle) return;
  ::close(descriptor(handle_));
  handle_ = kInvalidHandle;
}

}  // namespace morvex
