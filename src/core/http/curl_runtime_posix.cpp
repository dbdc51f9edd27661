#include <signal.h>

#include "core/http/curl_runtime.h"

namespace morvex::core {

void ignore_broken_pipe_signal() {
  struct sigaction current {};
  // Leave a handler that the embedding program installed on purpose alone.
  if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    ::signal(SIGPIPE, SIG_IGN);
  }
}

}  // namespace morvex::core
