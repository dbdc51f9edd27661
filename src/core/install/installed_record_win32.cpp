/*
 * Places the user's state folder under LOCALAPPDATA, and fails when that variable is not set, with
 * no other place tried.
 */
#include "base/native_environment.h"
#include "core/install/installed_record.h"

namespace morvex::core {

std::expected<base::Path, std::string> users_state_folder() {
  const auto local = base::native_environment_value("LOCALAPPDATA");
  if (!local) {
    return std::unexpected(
        std::string("cannot find the record of installed releases: LOCALAPPDATA is not set"));
  }
  return base::Path(*local) / "Morvex Installer";
}

}  // namespace morvex::core
