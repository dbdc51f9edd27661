// Environment variables read in the operating system's own encoding and given as UTF-8: on
// Windows the narrow environment is in the ANSI code page and cannot name every path.
#pragma once

#include <optional>
#include <string>

namespace morvex::base {

// nullopt when the variable is unset or empty.
std::optional<std::string> native_environment_value(const char* name);

}  // namespace morvex::base
