#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/io_error.h"
#include "base/native_file.h"
#include "base/native_file_posix.h"
#include "base/unique_fd.h"

namespace morvex::base {
namespace {

int descriptor(std::intptr_t handle) {
  return static_cast<int>(handle);
}

constexpr std::int64_t kWritebackStep = std::int64_t{8} << 20;

std::string_view kind_of_special(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "a special file";
}

// Opened without waiting, as the open of a named pipe waits for a writer for good.
std::expected<int, std::string> open_regular_to_read(const Path& path, int flags) {
  UniqueFd fd(::open(path.text().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags));
  if (!fd) return std::unexpected(last_io_error_text());
  return keep_if_regular(std::move(fd));
}

}  // namespace

std::expected<int, std::string> keep_if_regular(UniqueFd fd) {
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return std::unexpected(last_io_error_text());
  if (!S_ISREG(status.st_mode)) {
    return std::unexpected(std::string(kind_of_special(status.st_mode)) + ", not a regular file");
  }
  const int file_flags = ::fcntl(fd.get(), F_GETFL);
  if (file_flags < 0 || ::fcntl(fd.get(), F_SETFL, file_flags & ~O_NONBLOCK) != 0) {
    return std::unexpected(last_io_error_text());
  }
  return fd.release();
}

std::expected<NativeFile, std::string> NativeFile::create_new(const Path& path, FileMode mode) {
  // O_EXCL also refuses a symbolic link planted at the path.
  const int fd = ::open(path.text().c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        new_file_permissions(mode));
  if (fd < 0) return std::unexpected(last_io_error_text());
  return NativeFile(fd);
}

// POSIX has no share modes: the download folder, open to its owner only, is what keeps others out.
std::expected<NativeFile, std::string> NativeFile::open_held(const Path& path) {
  auto fd = open_regular_to_read(path, O_NOFOLLOW);
  if (!fd) return std::unexpected(std::move(fd.error()));
  return NativeFile(*fd);
}

std::expected<NativeFile, std::string> NativeFile::open_to_read(const Path& path) {
  auto fd = open_regular_to_read(path, 0);
  if (!fd) return std::unexpected(std::move(fd.error()));
  return NativeFile(*fd);
}

std::expected<std::size_t, std::string> NativeFile::read(std::span<std::byte> buffer) {
  for (;;) {
    const ssize_t count = ::read(descriptor(handle_), buffer.data(), buffer.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return std::unexpected(last_io_error_text());
  }
}

std::expected<void, std::string> NativeFile::write_all(std::span<const std::byte> bytes) {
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

std::expected<void, std::string> NativeFile::discard_contents() {
  if (::ftruncate(descriptor(handle_), 0) != 0 || ::lseek(descriptor(handle_), 0, SEEK_SET) != 0) {
    return std::unexpected(last_io_error_text());
  }
  written_ = 0;
  written_back_ = 0;
  return {};
}

std::expected<void, std::string> NativeFile::flush_to_disk() {
  while (::fsync(descriptor(handle_)) != 0) {
    if (errno != EINTR) return std::unexpected(last_io_error_text());
  }
  return {};
}

// The data is already on the disk or the download has failed, so an error from close() changes
// nothing. It is not retried: on Linux the descriptor is gone even when close() reports EINTR.
void NativeFile::close() noexcept {
  if (handle_ == kInvalidHandle) return;
  ::close(descriptor(handle_));
  handle_ = kInvalidHandle;
}

}  // namespace morvex::base
