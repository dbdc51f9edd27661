// A process-wide request to stop network work, made when the process is asked to end. Every
// transfer in flight, a stalled download included, ends at its next wait with a failure; nothing
// else (a setup program already running, say) is touched.
#pragma once

#include <chrono>

namespace morvex::core {

// How long a waiting transfer may take to notice a stop request.
inline constexpr std::chrono::milliseconds kStopCheckInterval{200};

// Any thread; cannot be taken back.
void request_stop();
bool stop_requested();

}  // namespace morvex::core
