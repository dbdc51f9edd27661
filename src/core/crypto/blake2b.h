// BLAKE2b (RFC 7693) without a key, through libsodium. The digest length is part of the hash's
// parameters, so BLAKE2b-256 is not a truncated BLAKE2b-512.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace morvex::core {

// digest_size must be 1..64.
std::vector<std::uint8_t> blake2b(std::span<const std::uint8_t> data, std::size_t digest_size);

using Blake2b512Digest = std::array<std::uint8_t, 64>;

Blake2b512Digest blake2b512(std::string_view message);

}  // namespace morvex::core
