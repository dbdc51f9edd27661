/*
 * Supplies the process-wide clock behind MonotonicClock::steady(), a stateless wrapper over
 * std::chrono::steady_clock built on first use.
 */
#include "core/install/progress.h"

namespace morvex::core {
namespace {

class SteadyClock final : public MonotonicClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
};

}  // namespace

MonotonicClock& MonotonicClock::steady() {
  static SteadyClock clock;
  return clock;
}

}  // namespace morvex::core
