// A cheap look at how deeply a JSON text nests, taken before the text reaches the parser: the
// parser and the values it builds recurse, so a message from outside that nests thousands of
// levels deep could exhaust the stack.
#pragma once

#include <cstddef>
#include <string_view>

namespace morvex::shell::detail {

// Deeper than any message the native side exchanges, far below what the stack bears.
inline constexpr std::size_t kMaxJsonDepth = 64;

// Whether the arrays and objects of text open more than max_depth levels at some point. Brackets
// inside strings do not count. Says nothing about whether the text is valid JSON.
bool nests_deeper_than(std::string_view text, std::size_t max_depth);

}  // namespace morvex::shell::detail
