#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/file_system.h"
#include "host/deploy/run_log.h"

namespace morvex::host {

std::expected<base::Path, std::string> default_log_dir() {
  base::Path state;
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    state = base::Path(xdg);
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      return std::unexpected(std::string("cannot find the log folder: HOME is not set"));
    }
    state = base::Path(home) / ".local" / "state";
  }
  const auto directory = state / "morvex-installer";
  (void)base::create_directories(state);
  // Only the user reads what the runs logged.
  if (::mkdir(directory.text().c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected("cannot create the log folder " + directory.text() + ": " +
                           std::strerror(errno));
  }
  return directory;
}

}  // namespace morvex::host
