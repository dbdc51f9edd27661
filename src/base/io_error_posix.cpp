#include <cerrno>
#include <cstring>

#include "base/io_error_platform.h"

namespace morvex::base {

std::string system_error_message(int os_error) {
  char buffer[256] = {};
  // The GNU strerror_r may return a static string instead of filling the buffer.
  return ::strerror_r(os_error, buffer, sizeof buffer);
}

int last_os_error() {
  return errno;
}

}  // namespace morvex::base
