#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/file_system.h"
#include "base/io_error.h"
#include "core/install/install_lock.h"

namespace morvex::core {
namespace {

constexpr const char* kAppDirName = "morvex-installer";
constexpr const char* kLockName = "install.lock";

// From the password database, not HOME: every run of the user must find the same folder.
std::expected<base::Path, std::string> home_dir() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  int error = 0;
  while ((error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found)) ==
         ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || entry.pw_dir == nullptr || entry.pw_dir[0] != '/') {
    return std::unexpected("Cannot make the installation lock: the user has no home folder" +
                           (error != 0 ? " (" + base::io_error_text(error) + ")" : std::string()) +
                           ".");
  }
  return base::Path(entry.pw_dir);
}

std::string cannot_make_text(const base::Path& path, int os_error) {
  return "Cannot make the installation lock " + path.text() + ": " + base::io_error_text(os_error);
}

// The place follows from the user id alone, so two runs of one user always meet, whatever each was
// given in its environment. Not a runtime folder: XDG_RUNTIME_DIR is whatever a run was handed,
// and the one the system makes for the user's sessions comes and goes with them (a job started
// before the first login would lock elsewhere than the window opened after it).
std::expected<base::Path, std::string> lock_path() {
  auto home = home_dir();
  if (!home) return std::unexpected(home.error());
  const base::Path state = *home / ".local" / "state";
  if (auto made = base::create_directories(state); !made) {
    return std::unexpected("Cannot make the installation lock " + state.text() + ": " +
                           made.error());
  }
  base::Path dir = state / kAppDirName;
  if (::mkdir(dir.text().c_str(), S_IRWXU) != 0 && errno != EEXIST) {
    return std::unexpected(cannot_make_text(dir, errno));
  }
  return dir / kLockName;
}

}  // namespace

// flock belongs to the open file description, which the kernel closes when the process ends
// however it ends; O_CLOEXEC keeps setup programs from inheriting it and outliving us with it.
// O_NONBLOCK: a FIFO put in its place would otherwise hang the open until the fstat refuses it.
std::expected<std::optional<InstallLock>, std::string> InstallLock::try_take() {
  auto found = lock_path();
  if (!found) return std::unexpected(found.error());
  const base::Path& path = *found;
  const int fd = ::open(path.text().c_str(),
                        O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                        S_IRUSR | S_IWUSR);
  if (fd < 0) return std::unexpected(cannot_make_text(path, errno));
  InstallLock lock(fd);

  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::unexpected(cannot_make_text(path, errno));
  if (!S_ISREG(status.st_mode)) {
    return std::unexpected("The installation lock " + path.text() + " is not a regular file.");
  }
  if (status.st_uid != ::geteuid()) {
    return std::unexpected("The installation lock " + path.text() + " belongs to another user.");
  }

  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::optional<InstallLock>(std::move(lock));
    if (errno == EWOULDBLOCK) return std::optional<InstallLock>();
    if (errno != EINTR) return std::unexpected(cannot_make_text(path, errno));
  }
}

void InstallLock::release() noexcept {
  if (handle_ == kInvalidHandle) return;
  ::close(static_cast<int>(handle_));
  handle_ = kInvalidHandle;
}

}  // namespace morvex::core
