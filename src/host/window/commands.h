// The program's two page commands, preview_package and install_package, and the handler that
// the shell calls with every page call that is not a shell operation.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "core/install/progress.h"
#include "core/manifest/package.h"
#include "shell/command_call.h"
#include "shell/json.h"

namespace morvex::host {

inline constexpr std::string_view kInstallRunningText = "An installation is already running.";
// Another process of the user (an unattended run, another window) holds the install lock.
inline constexpr std::string_view kOtherInstallRunningText =
    "Another installation is running. Try again when it has finished.";

// The work behind the commands, run on the pool for blocking work.
struct ReleaseWork {
  std::function<std::expected<core::Package, std::string>(std::string_view division)> preview;
  std::function<std::expected<void, std::string>(
      core::ProgressSink& events, std::string_view division, std::string_view sha256)>
      install;
};

// Main thread: hands each of the two commands to the command executor; leaves any other name to
// the shell. install_package needs Busy among the app's states.
shell::InvokeHandler command_handler(ReleaseWork work);

// division, target, version, bytes, sha256, in this order.
shell::Json package_json(const core::Package& package);

}  // namespace morvex::host
