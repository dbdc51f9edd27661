// SIGTERM, SIGINT and SIGHUP reach the same guard as the window's: the handler only writes to a
// pipe, and the guard's own thread requests the stop, which the run then answers by ending itself.
#include "host/deploy/stop_on_request.h"
#include "host/termination.h"

namespace morvex::host {

struct StopGuard::State {
  TerminationGuard signals;
};

StopGuard::StopGuard(std::unique_ptr<State> state) : state_(std::move(state)) {}
StopGuard::StopGuard(StopGuard&&) noexcept = default;
StopGuard& StopGuard::operator=(StopGuard&&) noexcept = default;
StopGuard::~StopGuard() = default;

std::expected<StopGuard, std::string> stop_on_request(std::shared_ptr<const Busy> working,
                                                      core::Journal&) {
  auto signals = guard_termination(std::move(working), OnStop::leave_to_run);
  if (!signals) return std::unexpected(std::move(signals.error()));
  return StopGuard(std::make_unique<StopGuard::State>(std::move(*signals)));
}

}  // namespace morvex::host
