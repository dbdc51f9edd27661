#include "base/hex.h"

#include <string_view>

namespace morvex::base {

std::string to_hex(std::span<const std::uint8_t> bytes, HexDigits digits) {
  const std::string_view alphabet =
      digits == HexDigits::lower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (const std::uint8_t byte : bytes) {
    hex += alphabet[byte >> 4];
    hex += alphabet[byte & 0x0f];
  }
  return hex;
}

}  // namespace morvex::base
