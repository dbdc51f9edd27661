// UTF-8 <-> UTF-16 for the Windows API, whose text and paths are UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace morvex {

// Invalid sequences become U+FFFD in both directions.
std::string to_utf8(std::wstring_view text);
std::wstring to_wide(std::string_view text);

}  // namespace morvex
