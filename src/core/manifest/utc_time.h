// The one text form of a moment in a signed entry: "YYYY-MM-DDTHH:MM:SSZ", UTC, to the second.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace morvex::core {

// The moment `text` names, or nothing unless it is exactly that form and a real calendar time
// (years 0000 to 9999, no leap second).
std::optional<std::chrono::sys_seconds> parse_utc_time(std::string_view text);

// `moment` in that form; years outside 0000 to 9999 are clamped to them.
std::string format_utc_time(std::chrono::sys_seconds moment);

}  // namespace morvex::core
