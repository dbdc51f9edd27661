// bridge.js, embedded by the build.
#pragma once

#include <string_view>

namespace morvex::shell::detail {

// A function expression; the shell calls it with the window's label.
extern const std::string_view kBridgeScript;

}  // namespace morvex::shell::detail
