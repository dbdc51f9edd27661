// How the installer ends when it is asked to from outside (a termination signal) while it may be
// installing: network work stops at once, a setup program that is already running is let finish
// (ending it could break the app it installs), the install removes its download folder, and only
// then does the process end, with the status the request calls for.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "host/busy.h"

namespace morvex::host {

class TerminationGuard {
 public:
  struct State;
  explicit TerminationGuard(std::unique_ptr<State> state);
  TerminationGuard(TerminationGuard&&) noexcept;
  TerminationGuard& operator=(TerminationGuard&&) noexcept;
  ~TerminationGuard();

 private:
  std::unique_ptr<State> state_;
};

// What the guard does once it has requested the stop.
enum class OnStop {
  // Waits until busy clears, then ends the process the way the request calls for (the window).
  end_process,
  // Leaves the end to the run, which ends itself once its work has stopped (the command line).
  leave_to_run,
};

// Takes over the termination requests for the whole process, before the work starts. On Windows
// the end of the session always waits for busy to clear: the system ends the process after.
std::expected<TerminationGuard, std::string> guard_termination(
    std::shared_ptr<const Busy> busy, OnStop on_stop = OnStop::end_process);

}  // namespace morvex::host
