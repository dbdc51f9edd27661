/*
 * Wraps libsodium's primitives for secrets; only drawing random bytes requires the library to have
 * started.
 */
#include "core/crypto/secret_bytes.h"

#include <sodium.h>

#include "core/crypto/sodium.h"

namespace morvex::core {

void wipe_bytes(std::span<std::uint8_t> bytes) {
  sodium_memzero(bytes.data(), bytes.size());
}

void wipe_bytes(std::span<char> bytes) {
  sodium_memzero(bytes.data(), bytes.size());
}

bool equal_in_constant_time(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  // The sizes must match first, because sodium_memcmp reads the same number of bytes from both
  // spans.
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool random_bytes(std::span<std::uint8_t> bytes) {
  // On failure the buffer is left untouched, so callers must check the result.
  if (!sodium_ready()) return false;
  randombytes_buf(bytes.data(), bytes.size());
  return true;
}

}  // namespace morvex::core
