// BLAKE2b-512 (RFC 7693, 64-byte digest, no key), through libsodium.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace morvex {

using Blake2b512Digest = std::array<std::uint8_t, 64>;

Blake2b512Digest blake2b512(std::string_view message);

}  // namespace morvex
