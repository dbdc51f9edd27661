/*
 * Computes unkeyed BLAKE2b digests in one call, either at a length chosen at run time or at a
 * fixed 64 bytes.
 */
#include "core/crypto/blake2b.h"

#include <sodium.h>

#include <cassert>

#include "core/crypto/sodium.h"

namespace morvex::core {

std::vector<std::uint8_t> blake2b(std::span<const std::uint8_t> data, std::size_t digest_size) {
  assert(digest_size >= 1 && digest_size <= 64);
  // Only for the fastest code path: the portable one gives the same digest.
  sodium_ready();
  std::vector<std::uint8_t> digest(digest_size);
  // The output size passed here selects the digest length, and a null key of length 0 selects the
  // unkeyed hash.
  crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
  return digest;
}

Blake2b512Digest blake2b512(std::string_view message) {
  sodium_ready();
  Blake2b512Digest digest{};
  // The array's size, 64, is what makes this BLAKE2b-512.
  crypto_generichash(digest.data(), digest.size(),
                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                     nullptr, 0);
  return digest;
}

}  // namespace morvex::core
