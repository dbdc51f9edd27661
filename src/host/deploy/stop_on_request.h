// How a command-line run hears that it should end: SIGTERM, SIGINT or SIGHUP on Linux; Ctrl+C,
// a closed console or the end of the session on Windows. Each only requests a stop (network work
// ends, no new setup program starts); the run then ends itself with the interrupted code.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "core/install/journal.h"
#include "host/busy.h"

namespace morvex::host {

class StopGuard {
 public:
  struct State;
  explicit StopGuard(std::unique_ptr<State> state);
  StopGuard(StopGuard&&) noexcept;
  StopGuard& operator=(StopGuard&&) noexcept;
  ~StopGuard();

 private:
  std::unique_ptr<State> state_;
};

// working is set while the run may still write its log and result: on Windows the end of the
// session waits for it to clear. A way of hearing that the run cannot have, but can do without,
// gets a line in the journal.
std::expected<StopGuard, std::string> stop_on_request(std::shared_ptr<const Busy> working,
                                                      core::Journal& journal);

}  // namespace morvex::host
