#include <signal.h>

#include <cerrno>
#include <cstring>

#include "core/http/stop_request.h"
#include "host/deploy/stop_on_request.h"

namespace morvex::host {
namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Only a lock-free atomic store: safe in a signal handler.
extern "C" void stop_on_signal(int) {
  core::request_stop();
}

}  // namespace

struct StopGuard::State {
  ~State() {
    for (const int signal_number : kEndingSignals)
      ::signal(signal_number, SIG_DFL);
  }
};

StopGuard::StopGuard(std::unique_ptr<State> state) : state_(std::move(state)) {}
StopGuard::StopGuard(StopGuard&&) noexcept = default;
StopGuard& StopGuard::operator=(StopGuard&&) noexcept = default;
StopGuard::~StopGuard() = default;

std::expected<StopGuard, std::string> stop_on_request(std::shared_ptr<const Busy>, core::Journal&) {
  struct sigaction action {};
  action.sa_handler = stop_on_signal;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  auto state = std::make_unique<StopGuard::State>();
  for (const int signal_number : kEndingSignals) {
    if (::sigaction(signal_number, &action, nullptr) != 0) {
      return std::unexpected(std::string("cannot handle the termination signals: ") +
                             std::strerror(errno));
    }
  }
  return StopGuard(std::move(state));
}

}  // namespace morvex::host
