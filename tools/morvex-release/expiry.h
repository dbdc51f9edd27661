// The expiry a maker signs into a release entry, and how the tools report it.
#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "core/manifest/package.h"
#include "tools/morvex-release/command_line.h"

namespace morvex::release_tool {

inline constexpr int kDefaultValidDays = 90;

// The usage lines of --valid-for.
inline constexpr std::string_view kValidForUsage =
    "  --valid-for DAYS      days until the signed entry expires and installers refuse it\n"
    "                        (1 to 3650, default 90)\n";

// The expiry --valid-for DAYS (or the default) gives an entry signed now.
std::expected<std::chrono::sys_seconds, std::string> expiry_from(const CommandLine& line);

// "expires 2027-04-05T06:00:00Z (in 89 days)", "expired 2027-01-01T00:00:00Z (4 days ago)" or
// "no expiry" for an entry signed before expiries existed.
std::string expiry_report(const core::Package& package);

}  // namespace morvex::release_tool
