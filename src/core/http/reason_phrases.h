// The standard reason phrases of HTTP status codes.
#pragma once

#include <string_view>

namespace morvex::core {

// The registered phrase for status, or an empty view for a code without one.
std::string_view standard_reason_phrase(int status);

}  // namespace morvex::core
