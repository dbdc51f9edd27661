// Trimming of Unicode white space around text that is base64-decoded afterwards (the manifest's
// signature and the release public key).
#pragma once

#include <string_view>

namespace morvex::core {

// The Unicode White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_unicode_white_space(char32_t code_point);

// `text` without leading and trailing White_Space characters, read as UTF-8. Trimming stops at a
// byte sequence that is not a well-formed character, so malformed text is left for later checks.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace morvex::core
