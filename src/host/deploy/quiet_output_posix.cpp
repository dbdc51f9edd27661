#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "host/deploy/quiet_output.h"

namespace morvex::host {

void silence_standard_output() {
  std::fflush(stdout);
  std::fflush(stderr);
  const int null_device = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_device < 0) return;
  ::dup2(null_device, STDOUT_FILENO);
  ::dup2(null_device, STDERR_FILENO);
  ::close(null_device);
}

}  // namespace morvex::host
