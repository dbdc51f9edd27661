// Progress sinks and clocks for tests: events are recorded with the clock's reading at the time,
// and the clock stands still or moves only as the test tells it.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/install/progress.h"

namespace morvex::test {

struct RecordedProgress {
  std::string division;
  std::string phase;
  std::uint64_t received = 0;
  std::uint64_t total = 0;

  bool operator==(const RecordedProgress&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const RecordedProgress& p) {
    return out << p.division << ' ' << p.phase << ' ' << p.received << '/' << p.total;
  }
};

// Moves forward by step on every reading; a step of zero is a clock that stands still. A pause
// moves it on by the pause at once, and is noted.
class SteppingClock final : public core::MonotonicClock {
 public:
  explicit SteppingClock(std::chrono::milliseconds step = {}) : step_(step) {}
  time_point now() override { return current_ += step_; }
  void pause(std::chrono::milliseconds span) override {
    pauses.push_back(span);
    current_ += span;
  }
  time_point current() const { return current_; }

  std::vector<std::chrono::milliseconds> pauses;

 private:
  std::chrono::milliseconds step_;
  time_point current_{};
};

class ProgressRecorder final : public core::ProgressSink {
 public:
  ProgressRecorder() = default;
  // Also notes the clock's latest reading with every event.
  explicit ProgressRecorder(const SteppingClock& clock) : clock_(&clock) {}

  void emit(const core::Progress& progress) noexcept override {
    events.push_back(
        {progress.division, std::string(progress.phase), progress.received, progress.total});
    if (clock_ != nullptr) times.push_back(clock_->current());
  }

  std::vector<RecordedProgress> events;
  std::vector<core::MonotonicClock::time_point> times;

 private:
  const SteppingClock* clock_ = nullptr;
};

}  // namespace morvex::test
