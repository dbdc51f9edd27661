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
#include "base/native_environment.h"
#include "core/install/install_lock.h"

namespace morvex::core {
namespace {

constexpr const char* kAppDirName = "morvex-installer";
constexpr const char* kStateLockName = "install.lock";
constexpr const char* kRuntimeLockName = "morvex-installer.lock";

// An XDG variable counts only when it holds an absolute path.
std::optional<base::Path> absolute_environment_path(const char* name) {
  auto value = base::native_environment_value(name);
  if (!value || value->front() != '/') return std::nullopt;
  return base::Path(std::move(*value));
}

std::expected<base::Path, std::string> home_dir() {
  if (auto home = absolute_environment_path("HOME")) return *home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  const int error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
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

bool is_private_dir(const base::Path& dir) {
  struct stat status {};
  return ::lstat(dir.text().c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

// The user's runtime folder, as the window's single-instance guard uses it: every session of a
// desktop and of a login has the same one. A job started without the variable (cron) finds the
// folder the system made for the user's sessions by its usual name. Without one, the installer's
// own folder in the user's state folder, made private when it is new.
std::expected<base::Path, std::string> lock_path() {
  if (auto runtime = absolute_environment_path("XDG_RUNTIME_DIR");
      runtime && is_private_dir(*runtime)) {
    return *runtime / kRuntimeLockName;
  }
  if (const base::Path runtime = base::Path("/run/user") / std::to_string(::geteuid());
      is_private_dir(runtime)) {
    return runtime / kRuntimeLockName;
  }
  base::Path state;
  if (auto xdg_state = absolute_environment_path("XDG_STATE_HOME")) {
    state = std::move(*xdg_state);
  } else {
    auto home = home_dir();
    if (!home) return std::unexpected(home.error());
    state = *home / ".local" / "state";
  }
  if (auto made = base::create_directories(state); !made) {
    return std::unexpected(cannot_make_text(state, made.error()));
  }
  base::Path dir = state / kAppDirName;
  if (::mkdir(dir.text().c_str(), S_IRWXU) != 0 && errno != EEXIST) {
    return std::unexpected(cannot_make_text(dir, errno));
  }
  return dir / kStateLockName;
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
