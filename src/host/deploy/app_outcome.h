// What the command line makes of the pipeline's outcome for each app: the reason a run ends with.
#pragma once

#include <span>

#include "core/install/pipeline.h"
#include "host/deploy/exit_codes.h"

namespace morvex::host {

ExitReason exit_reason(core::Outcome outcome);

// The first failure in the order given, interrupted when the run was stopped, else done.
ExitReason overall_reason(std::span<const core::AppOutcome> outcomes, bool stopped);

}  // namespace morvex::host
