/*
 * Works out the user's state folder from XDG_STATE_HOME or, failing that, from HOME.
 */
#include "base/native_environment.h"
#include "core/install/installed_record.h"

namespace morvex::core {

std::expected<base::Path, std::string> users_state_folder() {
  const auto state_home = base::native_environment_value("XDG_STATE_HOME");
  // A relative value would mean another folder for each working directory, so it is passed over
  // like an unset one.
  if (state_home && state_home->starts_with('/')) {
    return base::Path(*state_home) / "morvex-installer";
  }
  const auto home = base::native_environment_value("HOME");
  if (!home || !home->starts_with('/')) {
    return std::unexpected(
        std::string("cannot find the record of installed releases: HOME is not set"));
  }
  return base::Path(*home) / ".local" / "state" / "morvex-installer";
}

}  // namespace morvex::core
