// The I/O failure text: the system's message for an OS error code, then " (os error N)".
#pragma once

#include <string>

namespace morvex::base {

// For a POSIX errno value or a Windows system error code, depending on the build. Code 0 (a call
// that failed without saying why) gets a text that says so.
std::string io_error_text(int os_error);

// The text for the calling thread's last OS error (errno / GetLastError()).
std::string last_io_error_text();

}  // namespace morvex::base
