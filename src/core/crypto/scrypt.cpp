/*
 * Derives a key with libsodium's low-level scrypt call, which takes n, r and p directly.
 */
#include "core/crypto/scrypt.h"

#include <sodium.h>

#include "core/crypto/sodium.h"

namespace morvex::core {

bool scrypt(std::string_view password, std::span<const std::uint8_t> salt, std::uint64_t n,
            std::uint32_t r, std::uint32_t p, std::span<std::uint8_t> out) {
  // The size of out sets the length of the derived key; n must be a power of two above 1.
  return sodium_ready() &&
         crypto_pwhash_scryptsalsa208sha256_ll(
             reinterpret_cast<const std::uint8_t*>(password.data()), password.size(), salt.data(),
             salt.size(), n, r, p, out.data(), out.size()) == 0;
}

}  // namespace morvex::core
