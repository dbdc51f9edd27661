// Per-OS pieces of the I/O failure text; implemented in io_error_posix.cpp / io_error_win32.cpp.
#pragma once

#include <string>

namespace morvex::base {

std::string system_error_message(int os_error);
int last_os_error();

}  // namespace morvex::base
