// Strict standard base64 (RFC 4648 alphabet, "=" padding required and canonical, nothing else
// allowed anywhere), as used for every base64 field of a release manifest.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace morvex::base {

// Decodes `text`. The input is read left to right and the first fault found is reported:
//   "Invalid symbol <byte>, offset <index>."      a byte outside the alphabet, or a "=" that is not
//                                                 the third or fourth character of the last group
//   "Invalid input length: <length>"              a last group of a single character
//   "Invalid padding"                             missing padding, or "=" where none belongs
//   "Invalid last symbol <byte>, offset <index>." the last character carries non-zero unused bits
std::expected<std::string, std::string> decode_base64(std::string_view text);

std::string encode_base64(std::string_view bytes);

}  // namespace morvex::base
