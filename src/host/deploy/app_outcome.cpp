/*
 * Reduces the pipeline's per-app outcomes to the one reason that decides the exit code.
 */
#include "host/deploy/app_outcome.h"

namespace morvex::host {

ExitReason exit_reason(core::Outcome outcome) {
  switch (outcome) {
    case core::Outcome::installed:
    case core::Outcome::laid_out:
    case core::Outcome::up_to_date:
      return ExitReason::done;
    case core::Outcome::no_release:
    case core::Outcome::expired:
    case core::Outcome::release_changed:
      return ExitReason::catalog;
    case core::Outcome::downgrade_refused:
      return ExitReason::downgrade;
    case core::Outcome::download_failed:
      return ExitReason::download;
    case core::Outcome::setup_failed:
      return ExitReason::setup;
    case core::Outcome::interrupted:
      return ExitReason::interrupted;
  }
  // Reached only by a value that no case names; without a default, compilers can warn about an
  // unhandled enumerator.
  return ExitReason::setup;
}

ExitReason overall_reason(std::span<const core::AppOutcome> outcomes, bool stopped) {
  // A stop outranks failures that came before it. With no stop, an empty list counts as done.
  if (stopped) return ExitReason::interrupted;
  for (const core::AppOutcome& outcome : outcomes) {
    if (const ExitReason reason = exit_reason(outcome.outcome); reason != ExitReason::done) {
      return reason;
    }
  }
  return ExitReason::done;
}

}  // namespace morvex::host
