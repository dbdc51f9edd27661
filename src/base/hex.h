// Bytes as hexadecimal text, two digits a byte in the bytes' order.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace morvex::base {

enum class HexDigits { lower, upper };

std::string to_hex(std::span<const std::uint8_t> bytes, HexDigits digits = HexDigits::lower);

}  // namespace morvex::base
