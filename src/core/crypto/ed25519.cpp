/*
 * Signs, verifies and derives public keys from 32-byte seeds. Signing and derivation both expand
 * the seed into a short-lived key pair on the stack, which is wiped on each way out; verification
 * needs no secret.
 */
#include "core/crypto/ed25519.h"

#include <sodium.h>

#include "core/crypto/sodium.h"

namespace morvex::core {
namespace {

const unsigned char* as_bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// libsodium's secret key: the seed followed by its public half. Wiped when it goes out of scope.
class ExpandedKey {
 public:
  ExpandedKey() = default;
  // Copying is forbidden so that the secret stays in this one object, which its destructor wipes.
  ExpandedKey(const ExpandedKey&) = delete;
  ExpandedKey& operator=(const ExpandedKey&) = delete;
  ~ExpandedKey() { sodium_memzero(secret.data(), secret.size()); }

  // Must succeed before either key is used; until then both are all zeros.
  bool expand(const Ed25519Seed& seed) {
    return sodium_ready() &&
           crypto_sign_seed_keypair(public_key.data(), secret.data(), seed.data()) == 0;
  }

  Ed25519PublicKey public_key{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};
};

}  // namespace

bool ed25519_verify(const Ed25519PublicKey& key, const Ed25519Signature& signature,
                    std::string_view message) {
  // A false result means either a signature that does not match or a libsodium that could not
  // start; the caller cannot tell which.
  return sodium_ready() && crypto_sign_verify_detached(signature.data(), as_bytes(message),
                                                       message.size(), key.data()) == 0;
}

std::expected<Ed25519PublicKey, std::string> ed25519_public_key(const Ed25519Seed& seed) {
  ExpandedKey key;
  if (!key.expand(seed)) return std::unexpected("Cannot load the Ed25519 key.");
  // Only the public half is copied out; the secret half is wiped as key goes out of scope.
  return key.public_key;
}

std::expected<Ed25519Signature, std::string> ed25519_sign(const Ed25519Seed& seed,
                                                          std::string_view message) {
  ExpandedKey key;
  Ed25519Signature signature{};
  // The short circuit keeps signing from running on an unexpanded key. The null argument is the
  // optional signature length, not needed because a detached signature has a fixed 64 bytes.
  if (!key.expand(seed) || crypto_sign_detached(signature.data(), nullptr, as_bytes(message),
                                                message.size(), key.secret.data()) != 0) {
    return std::unexpected("Cannot make the Ed25519 signature.");
  }
  return signature;
}

}  // namespace morvex::core
