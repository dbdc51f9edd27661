// UTF-8, as the portable code speaks it, to and from the UTF-16 of the Windows API.
#pragma once

#include <string>
#include <string_view>

namespace morvex::base {

// Invalid sequences become U+FFFD rather than failing: these texts are paths, messages and
// addresses that only travel, never decide anything. Text the API cannot measure gives "".
std::wstring to_wide(std::string_view text);
std::string to_utf8(std::wstring_view text);

}  // namespace morvex::base
