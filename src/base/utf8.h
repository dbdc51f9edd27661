// The UTF-8 check applied to decoded text before it is parsed further.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace morvex::base {

// Succeeds when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF). Otherwise describes the first fault: "invalid utf-8 sequence of <n> bytes from index
// <i>" where n counts the bytes that cannot start or continue a character, or "incomplete utf-8
// byte sequence from index <i>" when the text ends inside a character that was valid so far.
std::expected<void, std::string> check_utf8(std::string_view bytes);

// The length of the well-formed character that `bytes` starts with (1 for an ASCII byte), or 0
// when it starts with none.
std::size_t utf8_character_length(std::string_view bytes);

}  // namespace morvex::base
