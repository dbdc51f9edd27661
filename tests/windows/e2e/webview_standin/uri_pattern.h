// The wildcard patterns of AddWebResourceRequestedFilter: "*" stands for any run of characters.
#pragma once

#include <string_view>

namespace standin {

bool matches_uri_pattern(std::wstring_view pattern, std::wstring_view uri);

}  // namespace standin
