// What happened to one app of a command-line run, as the result file reports it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/deploy/exit_codes.h"
#include "core/manifest/package.h"

namespace morvex::host {

struct AppOutcome {
  std::string division;
  std::optional<core::Package> package{};             // once its release was verified
  ExitReason reason = ExitReason::interrupted;  // done when the app is installed (or laid out)
  std::string failure{};
  std::optional<std::int64_t> setup_exit_code{};
  double download_seconds = 0;
  double setup_seconds = 0;
};

// The first failure in table order, interrupted when the run was stopped, else done.
ExitReason overall_reason(std::span<const AppOutcome> outcomes, bool stopped);

}  // namespace morvex::host
