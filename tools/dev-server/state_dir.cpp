/*
 * Picks the per-user state folder, makes it private to its owner and locks it. The lock is a file
 * inside the folder, so ensure_private_dir() has to succeed before lock_state_dir() can.
 */
#include "tools/dev-server/state_dir.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/io_error.h"

namespace morvex::dev_server {
namespace {

constexpr std::string_view kFolderName = "morvex-dev-server";

// An unset, empty or relative HOME falls through to the password database entry of the real user.
std::expected<std::filesystem::path, std::string> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return std::unexpected("cannot find the home folder: set HOME or pass --state-dir");
}

// Call straight after the failed system call, as the reason comes from the last I/O error.
std::string failure(std::string_view what, const std::filesystem::path& path) {
  return std::string(what) + " " + path.string() + ": " + base::last_io_error_text();
}

}  // namespace

std::expected<std::filesystem::path, std::string> default_state_dir() {
  // Relative values are invalid by the XDG base directory rules and are ignored.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    return std::filesystem::path(state) / kFolderName;
  }
  auto home = home_dir();
  if (!home) return std::unexpected(home.error());
  return *home / ".local" / "state" / kFolderName;
}

std::expected<void, std::string> ensure_private_dir(const std::filesystem::path& dir) {
  std::filesystem::path partial;
  for (const auto& component : dir) {
    // One level at a time: "/a/b" tries "/", "/a", then "/a/b". EEXIST also covers a plain file,
    // which the S_ISDIR check below turns down for the last level.
    partial /= component;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return std::unexpected(failure("cannot create", partial));
    }
  }
  struct stat status {};
  if (::stat(dir.c_str(), &status) != 0) return std::unexpected(failure("cannot read", dir));
  if (!S_ISDIR(status.st_mode)) return std::unexpected(dir.string() + " is not a folder");
  if (status.st_uid != ::getuid()) {
    return std::unexpected(dir.string() + " belongs to another user; pass --state-dir");
  }
  // 077 selects the group and other bits: 0755 leaves 055 and is changed, 0700 leaves 0 and is
  // not.
  if ((status.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
    return std::unexpected(failure("cannot make private", dir));
  }
  return {};
}

std::expected<base::UniqueFd, std::string> lock_state_dir(const std::filesystem::path& dir) {
  const std::filesystem::path path = dir / "lock";
  base::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(failure("cannot open", path));
  // Blocks while another process holds the lock. It lasts as long as the returned descriptor stays
  // open.
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return std::unexpected(failure("cannot lock", path));
  }
  return fd;
}

}  // namespace morvex::dev_server
