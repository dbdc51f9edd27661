/*
 * Reduces a run's outcomes to the one reason that decides its exit code; an empty list without a
 * stop counts as done.
 */
#include "host/deploy/app_outcome.h"

namespace morvex::host {

ExitReason overall_reason(std::span<const AppOutcome> outcomes, bool stopped) {
  if (stopped) return ExitReason::interrupted;
  for (const AppOutcome& outcome : outcomes) {
    if (outcome.reason != ExitReason::done) return outcome.reason;
  }
  return ExitReason::done;
}

}  // namespace morvex::host
