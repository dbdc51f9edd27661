// Turns SIGINT and SIGTERM into a readable descriptor that the accept loop waits on.
#pragma once

#include <expected>
#include <string>

namespace morvex::dev_server {

// Installs the handlers (once per process) and ignores SIGPIPE, so a client that goes away shows up
// as a failed write. Returns the descriptor that becomes readable on a stop signal.
std::expected<int, std::string> install_stop_signal();

}  // namespace morvex::dev_server
