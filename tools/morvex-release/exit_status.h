// The exit statuses every morvex-release subcommand uses.
#pragma once

namespace morvex::release_tool {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // the command ran and refused or failed
inline constexpr int kExitUsage = 2;    // the command line was malformed

}  // namespace morvex::release_tool
