/*
 * The handler writes a byte to a pipe whose read end the caller polls.
 */
#include "tools/dev-server/stop_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "base/io_error.h"

namespace morvex::dev_server {
namespace {

// The one state a signal handler may touch; the pipe lives until the process ends.
volatile sig_atomic_t stop_pipe_write_end = -1;

extern "C" void on_stop_signal(int) {
  // write() may change errno under the interrupted code, so its value is put back.
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(stop_pipe_write_end, &byte, 1);
  errno = saved;
}

}  // namespace

std::expected<int, std::string> install_stop_signal() {
  int ends[2] = {-1, -1};
  // Non-blocking, so a full pipe cannot stall the handler; it is readable by then anyway.
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    return std::unexpected("cannot create a pipe: " + base::last_io_error_text());
  }
  // Set before the handlers go in, or an early signal would write to -1.
  stop_pipe_write_end = ends[1];

  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  return ends[0];
}

}  // namespace morvex::dev_server
