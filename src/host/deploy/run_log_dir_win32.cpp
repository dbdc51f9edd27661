#include "base/file_system.h"
#include "base/io_error.h"
#include "base/io_error_platform.h"
#include "host/deploy/run_log.h"

namespace morvex::host {

// The user's own temporary folder, which only the user (and administrators) may read.
std::expected<base::Path, std::string> default_log_dir() {
  auto temp = base::temp_directory();
  if (!temp) return std::unexpected(base::io_error_text(temp.error()));
  const auto directory = *temp / "Morvex Installer";
  if (auto made = base::create_directories(directory); !made) {
    return std::unexpected("cannot create the log folder " + directory.text() + ": " +
                           base::system_error_message(made.error()));
  }
  return directory;
}

}  // namespace morvex::host
