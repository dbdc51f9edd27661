// Describing a failed Windows or COM call.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace morvex::shell::win32 {

// "<what>: <the system's message for the code> (0x80070002)", or without the message when the
// system has none.
std::string describe_hresult(std::string_view what, HRESULT result);

// The same for the calling thread's last Win32 error.
std::string describe_last_error(std::string_view what);

}  // namespace morvex::shell::win32
