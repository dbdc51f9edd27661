// Small ASCII text helpers for the proxy settings, which are host names, ports and lists of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morvex::base {

// The non-empty items of list between any of the separator characters.
std::vector<std::string_view> split_list(std::string_view list, std::string_view separators);
bool all_digits(std::string_view text);  // false for the empty text
std::string lower_ascii(std::string_view text);
bool equal_ignoring_case(std::string_view a, std::string_view b);
// Without the spaces and tabs at either end, as HTTP reads a field value or a list item.
std::string_view trim_blanks(std::string_view text);

}  // namespace morvex::base
