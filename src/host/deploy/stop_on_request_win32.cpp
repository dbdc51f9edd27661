// Ctrl+C and Ctrl+Break at the console request a stop. Closing the console, logging off and
// shutting down also wait, in the handler, for the run to finish its log and result: the system
// ends the process when the handler returns. The end of the session reaches a program that uses
// windows only through a top-level window, which the window's own termination guard provides:
// hidden, never shown. Where no window can be made (no desktop to make it on), the run goes on
// without it: the console's handler still stops it.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "core/http/stop_request.h"
#include "host/deploy/stop_on_request.h"
#include "host/termination.h"

namespace morvex::host {
namespace {

constexpr auto kCheckInterval = std::chrono::milliseconds(50);
std::atomic<const Busy*> console_working{nullptr};

BOOL WINAPI stop_on_console_event(DWORD event) {
  core::request_stop();
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  if (const Busy* working = console_working.load()) {
    while (working->is_set())
      std::this_thread::sleep_for(kCheckInterval);
  }
  return TRUE;
}

}  // namespace

struct StopGuard::State {
  std::shared_ptr<const Busy> working;
  std::optional<TerminationGuard> session;

  ~State() {
    SetConsoleCtrlHandler(stop_on_console_event, FALSE);
    console_working.store(nullptr);
  }
};

StopGuard::StopGuard(std::unique_ptr<State> state) : state_(std::move(state)) {}
StopGuard::StopGuard(StopGuard&&) noexcept = default;
StopGuard& StopGuard::operator=(StopGuard&&) noexcept = default;
StopGuard::~StopGuard() = default;

std::expected<StopGuard, std::string> stop_on_request(std::shared_ptr<const Busy> working,
                                                      core::Journal& journal) {
  auto state = std::make_unique<StopGuard::State>();
  state->working = working;
  console_working.store(working.get());
  SetConsoleCtrlHandler(stop_on_console_event, TRUE);
  if (auto session = guard_termination(std::move(working))) {
    state->session = std::move(*session);
  } else {
    journal.record("the end of the session will not be heard: " + session.error());
  }
  return StopGuard(std::move(state));
}

}  // namespace morvex::host
