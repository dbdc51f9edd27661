#include <windows.h>

#include "base/io_error_platform.h"
#include "base/system_message_win32.h"

namespace morvex::base {

// In the user's language, as the system words it.
std::string system_error_message(int os_error) {
  std::string message = base::system_message(static_cast<DWORD>(os_error));
  return message.empty() ? "unknown error" : message;
}

int last_os_error() {
  return static_cast<int>(::GetLastError());
}

}  // namespace morvex::base
