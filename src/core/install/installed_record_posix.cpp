#include <sys/stat.h>

#include <cerrno>

#include "base/file_system.h"
#include "base/io_error.h"
#include "base/native_environment.h"
#include "core/install/installed_record.h"

namespace morvex::core {
namespace {

std::expected<base::Path, std::string> state_home() {
  const auto state_home = base::native_environment_value("XDG_STATE_HOME");
  if (state_home && state_home->starts_with('/')) return base::Path(*state_home);
  const auto home = base::native_environment_value("HOME");
  if (!home || !home->starts_with('/')) {
    return std::unexpected(
        std::string("cannot find the record of installed releases: HOME is not set"));
  }
  return base::Path(*home) / ".local" / "state";
}

}  // namespace

std::expected<base::Path, std::string> users_state_folder() {
  auto state = state_home();
  if (!state) return state;
  (void)base::create_directories(*state);
  // The user's own, whatever the umask: what it holds decides what may be installed.
  const auto folder = *state / "morvex-installer";
  if (::mkdir(folder.text().c_str(), S_IRWXU) != 0 && errno != EEXIST) {
    return std::unexpected("cannot make the folder of the record of installed releases " +
                           folder.text() + ": " + base::io_error_text(errno));
  }
  return folder;
}

}  // namespace morvex::core
