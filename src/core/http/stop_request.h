// A process-wide request to stop, made when the process is asked to end. Every transfer in flight,
// a stalled download included, ends at its next wait with a failure, and no setup program starts
// after it; a setup program already running is let finish.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

namespace morvex::core {

// How long a waiting transfer may take to notice a stop request.
inline constexpr std::chrono::milliseconds kStopCheckInterval{200};

inline constexpr std::string_view kInstallationStopped = "The installation was stopped.";

// Any thread but a signal handler's (it may wait for run_unless_stopped); cannot be taken back.
void request_stop();
bool stop_requested();

// Runs start unless a stop was requested. A request made meanwhile waits until start has returned,
// so whatever start begins has begun before the request counts. False when stopped.
bool run_unless_stopped(const std::function<void()>& start);

}  // namespace morvex::core
