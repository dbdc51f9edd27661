#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/folder.h"
#include "base/io_error.h"
#include "base/native_file_posix.h"

namespace morvex::base {
namespace {

int descriptor(NativeFile::NativeHandle handle) {
  return static_cast<int>(handle);
}

// Whoever may write a folder can swap its entries between a check and a use.
std::expected<void, std::string> check_safe(int fd, const Path& path) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    return std::unexpected("cannot read " + path.text() + ": " + last_io_error_text());
  }
  if (status.st_uid != ::geteuid()) {
    return std::unexpected(path.text() + " belongs to another user; refusing to write in it");
  }
  if ((status.st_mode & S_IWOTH) != 0 && (status.st_mode & S_ISVTX) == 0) {
    return std::unexpected(path.text() + " may be written by other users; refusing to write in it");
  }
  return {};
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

}  // namespace

std::expected<Folder, std::string> Folder::make(const Path& path) {
  if (auto made = create_directories(path); !made) {
    return std::unexpected("cannot create " + path.text() + ": " + made.error());
  }
  const int fd = ::open(path.text().c_str(), kFolderFlags);
  if (fd < 0) return failure(path, "open");
  Folder folder(path, fd);
  if (auto safe = check_safe(fd, path); !safe) return std::unexpected(std::move(safe.error()));
  return folder;
}

std::expected<Folder, std::string> Folder::make_child(const std::string& name) const {
  if (::mkdirat(descriptor(handle_), name.c_str(), 0777) != 0 && errno != EEXIST) {
    return failure(path_ / name, "create");
  }
  auto child = existing_child(name);
  if (!child) return std::unexpected(std::move(child.error()));
  if (!*child) return failure(path_ / name, "open");
  return std::move(**child);
}

std::expected<std::optional<Folder>, std::string> Folder::existing_child(
    const std::string& name) const {
  const Path path = path_ / name;
  const int fd = ::openat(descriptor(handle_), name.c_str(), kFolderFlags | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    const auto failed = failure(path, "open");
    struct stat status {};
    if (::fstatat(descriptor(handle_), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(status.st_mode)) {
      return std::unexpected(path.text() + " is a link; refusing to follow it");
    }
    return failed;
  }
  Folder child(path, fd);
  if (auto safe = check_safe(fd, path); !safe) return std::unexpected(std::move(safe.error()));
  return child;
}

std::expected<FileKind, std::string> Folder::kind(const std::string& name) const {
  struct stat status {};
  if (::fstatat(descriptor(handle_), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return FileKind::missing;
    return failure(path_ / name, "read");
  }
  if (S_ISREG(status.st_mode)) return FileKind::regular;
  if (S_ISDIR(status.st_mode)) return FileKind::directory;
  return FileKind::other;
}

std::expected<NativeFile, std::string> Folder::create_new(const std::string& name,
                                                          FileMode mode) const {
  const int fd =
      ::openat(descriptor(handle_), name.c_str(),
               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, new_file_permissions(mode));
  if (fd < 0) return failure(path_ / name, "create");
  return adopt(fd);
}

std::expected<NativeFile, std::string> Folder::open_held(const std::string& name) const {
  // Non-blocking, so that a FIFO planted there cannot hold the open.
  UniqueFd fd(
      ::openat(descriptor(handle_), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return failure(path_ / name, "open");
  auto regular = keep_if_regular(std::move(fd));
  if (!regular) return std::unexpected((path_ / name).text() + ": " + regular.error());
  return adopt(*regular);
}

std::expected<void, std::string> Folder::remove(const std::string& name) const {
  if (::unlinkat(descriptor(handle_), name.c_str(), 0) != 0 && errno != ENOENT) {
    return failure(path_ / name, "remove");
  }
  return {};
}

std::expected<void, std::string> Folder::rename(const std::string& from, const std::string& to,
                                                NativeFile held) const {
  const int fd = descriptor(handle_);
  if (::renameat(fd, from.c_str(), fd, to.c_str()) != 0) return failure(path_ / from, "rename");
  struct stat moved {};
  struct stat checked {};
  if (::fstatat(fd, to.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::fstat(descriptor(held.native_handle()), &checked) != 0) {
    return failure(path_ / to, "read");
  }
  if (moved.st_dev != checked.st_dev || moved.st_ino != checked.st_ino) {
    (void)remove(to);
    return std::unexpected((path_ / from).text() + " was replaced after it was checked");
  }
  return {};
}

void Folder::close() noexcept {
  if (handle_ == NativeFile::kInvalidHandle) return;
  ::close(descriptor(handle_));
  handle_ = NativeFile::kInvalidHandle;
}

}  // namespace morvex::base
