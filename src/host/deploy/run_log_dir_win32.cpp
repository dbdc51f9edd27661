#include "host/deploy/path_text.h"
#include "host/deploy/run_log.h"
#include "core/install/download_dir_platform.h"

namespace morvex::host {

// The user's own temporary folder, which only the user (and administrators) may read.
std::expected<std::filesystem::path, std::string> default_log_dir() {
  auto temp = core::user_temp_dir();
  if (!temp) return std::unexpected(std::move(temp.error()));
  const auto directory = *temp / L"Morvex Installer";
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) {
    return std::unexpected("cannot create the log folder " + path_text(directory) + ": " +
                           error.message());
  }
  return directory;
}

}  // namespace morvex::host
