// BLAKE2b (RFC 7693) with any digest length from 1 to 64 bytes and no key. OpenSSL 3.0 offers only
// the 64-byte digest, and the length is part of the hash's parameters, so BLAKE2b-256 is not a
// truncated BLAKE2b-512.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace morvex {

// digest_size must be 1..64.
std::vector<std::uint8_t> blake2b(std::span<const std::uint8_t> data, std::size_t digest_size);

}  // namespace morvex
