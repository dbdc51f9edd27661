// The system's own words for a Win32 error or HRESULT.
#pragma once

#include <string>

namespace morvex::base {

// In the user's language, without the trailing line break; "" when the system has no message.
std::string system_message(unsigned long code);

}  // namespace morvex::base
