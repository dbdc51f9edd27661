#include "core/install/progress.h"

#include <algorithm>
#include <thread>

#include "core/http/stop_request.h"

namespace morvex::core {
namespace {

class SteadyClock final : public MonotonicClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }

  void pause(std::chrono::milliseconds span) override {
    const auto end = now() + span;
    for (auto left = span; left.count() > 0 && !stop_requested();
         left = std::chrono::ceil<std::chrono::milliseconds>(end - now())) {
      std::this_thread::sleep_for(std::min(left, kStopCheckInterval));
    }
  }
};

}  // namespace

MonotonicClock& MonotonicClock::steady() {
  static SteadyClock clock;
  return clock;
}

}  // namespace morvex::core
