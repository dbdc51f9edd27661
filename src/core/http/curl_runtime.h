// Process-wide preparation that libcurl needs before the first handle is made.
#pragma once

namespace morvex::core {

// Initialises libcurl once per process; false when that failed. Safe to call from any thread.
bool prepare_curl_runtime();

// Per OS: transfers run with CURLOPT_NOSIGNAL, so a peer that closes its socket must not be able
// to end the process with SIGPIPE.
void ignore_broken_pipe_signal();

}  // namespace morvex::core
