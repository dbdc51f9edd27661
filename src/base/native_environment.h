// Environment variables in the operating system's own path encoding: UTF-16 on Windows, where the
// narrow environment is in the ANSI code page and cannot name every path.
#pragma once

#include <filesystem>
#include <optional>

namespace morvex::base {

// nullopt when the variable is unset or empty.
std::optional<std::filesystem::path::string_type> native_environment_value(const char* name);

}  // namespace morvex::base
