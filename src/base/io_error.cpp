#include "base/io_error.h"

#include "base/io_error_platform.h"

namespace morvex::base {

std::string io_error_text(int os_error) {
  // A call that failed without setting a code: the system's text for 0 would read "Success".
  if (os_error == 0) return "the system gave no reason (no error code)";
  std::string message = system_error_message(os_error);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
    message.pop_back();
  return message + " (os error " + std::to_string(os_error) + ")";
}

std::string last_io_error_text() {
  return io_error_text(last_os_error());
}

}  // namespace morvex::base
