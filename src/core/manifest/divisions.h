// The maker's three apps, in the order of the page's rows, the catalog calls and the installs.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace morvex::core {

inline constexpr std::array<std::string_view, 3> kDivisions = {"fabrication", "construction",
                                                               "robotics"};

constexpr bool is_division(std::string_view division) {
  return std::ranges::find(kDivisions, division) != kDivisions.end();
}

}  // namespace morvex::core
