#include "base/file_system.h"
#include "host/deploy/run_log.h"

namespace morvex::host {

// The user's own temporary folder, which only the user (and administrators) may read.
std::expected<base::Path, std::string> default_log_dir() {
  auto temp = base::temp_directory();
  if (!temp) return std::unexpected(std::move(temp.error()));
  const auto directory = *temp / "Morvex Installer";
  if (auto made = base::create_directories(directory); !made) {
    return std::unexpected("cannot create the log folder " + directory.text() + ": " +
                           made.error());
  }
  return directory;
}

}  // namespace morvex::host
