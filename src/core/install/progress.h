// Install progress as the installer reports it to whoever listens (the window, a CLI, a test).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvex::core {

inline constexpr std::string_view kPhaseDownloading = "downloading";
inline constexpr std::string_view kPhaseInstalling = "installing";

struct Progress {
  std::string division;
  std::string_view phase;  // kPhaseDownloading or kPhaseInstalling
  std::uint64_t received = 0;
  std::uint64_t total = 0;
};

// Must not block and must not throw: a failed delivery is simply lost.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void emit(const Progress& progress) noexcept = 0;
};

// Monotonic time source, replaceable in tests.
class MonotonicClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~MonotonicClock() = default;
  virtual time_point now() = 0;
  // Waits for span to pass, or less once the process is asked to stop.
  virtual void pause(std::chrono::milliseconds span) = 0;

  static MonotonicClock& steady();
};

}  // namespace morvex::core
