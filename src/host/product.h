// The program's name and version, as the window, the command line and start-up faults say them.
#pragma once

#include <string_view>

#include <morvex/build_constants.h>

namespace morvex::host {

inline constexpr std::string_view kProductName = "Morvex Installer";
inline constexpr std::string_view kVersion = build::kProductVersion;

}  // namespace morvex::host
