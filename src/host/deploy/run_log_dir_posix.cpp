#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/deploy/run_log.h"

namespace morvex::host {

std::expected<std::filesystem::path, std::string> default_log_dir() {
  std::filesystem::path state;
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    state = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      return std::unexpected(std::string("cannot find the log folder: HOME is not set"));
    }
    state = std::filesystem::path(home) / ".local" / "state";
  }
  const auto directory = state / "morvex-installer";
  std::error_code error;
  std::filesystem::create_directories(state, error);
  // Only the user reads what the runs logged.
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected("cannot create the log folder " + directory.string() + ": " +
                           std::strerror(errno));
  }
  return directory;
}

}  // namespace morvex::host
