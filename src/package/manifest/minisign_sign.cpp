/*
 * Turns a secret key and a message into the text of a minisign signature file, and the same key
 * into the text of its public key file. Signing hashes the message, signs the digest, then signs
 * that signature joined with the trusted comment, which ties the comment to the message. Both
 * entry points first load the key through the same check of its public half. A failing step ends
 * the work with an error text, so no partial file text is returned.
 */
#include "package/manifest/minisign_sign.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "package/crypto/evp_handles.h"
#include "package/manifest/base64.h"

namespace morvex {
namespace {

// The secret holds the seed in its first 32 bytes and the public key from this offset on.
constexpr std::size_t kSeedBytes = 32;
// Marks a signature made over the BLAKE2b-512 digest; the key line carries "Ed" instead, and only
// the case of the second letter tells them apart.
constexpr std::string_view kPrehashedAlgorithm = "ED";
constexpr std::string_view kKeyAlgorithm = "Ed";

// Borrows the bytes without copying, so the container must outlive the view; blake2b512 copies
// into a string because its digest is local.
std::string_view as_text(const auto& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The signing key, after checking that the stored public half belongs to the seed.
std::expected<EvpPkeyPtr, std::string> ed25519_key(const MinisignSecretKey& key) {
  EvpPkeyPtr pkey(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, key.secret.data(), kSeedBytes));
  std::array<std::uint8_t, 32> public_key{};
  std::size_t length = public_key.size();
  if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), public_key.data(), &length) != 1) {
    return std::unexpected("Cannot load the Ed25519 key.");
  }
  // OpenSSL derives the public key from the seed alone. With a different stored half, the public
  // key file would hold a key that rejects these signatures.
  if (!std::equal(public_key.begin(), public_key.end(), key.secret.begin() + kSeedBytes)) {
    return std::unexpected("The secret key is damaged: its public half does not match.");
  }
  return pkey;
}

std::expected<Ed25519Signature, std::string> ed25519_sign(EVP_PKEY* key, std::string_view data) {
  EvpMdCtxPtr context(EVP_MD_CTX_new());
  Ed25519Signature signature{};
  std::size_t length = signature.size();
  // The digest argument is null because Ed25519 does its own hashing. The length goes in as the
  // room available and comes back as the bytes written.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &length,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1 ||
      length != signature.size()) {
    return std::unexpected("Cannot make the Ed25519 signature.");
  }
  return signature;
}

std::expected<std::string, std::string> blake2b512(std::string_view data) {
  std::array<unsigned char, 64> digest{};
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_blake2b512(), nullptr) !=
          1 ||
      length != digest.size()) {
    return std::unexpected("Cannot compute the BLAKE2b-512 digest.");
  }
  return std::string(as_text(digest));
}

bool single_line(std::string_view text) {
  return text.find_first_of("\r\n") == text.npos;
}

}  // namespace

std::expected<std::string, std::string> sign_minisign_prehashed(
    const MinisignSecretKey& key, std::string_view message, std::string_view trusted_comment,
    std::string_view untrusted_comment) {
  // A line break inside a comment would add a line and shift the base64 lines away from where a
  // reader expects them.
  if (!single_line(trusted_comment) || !single_line(untrusted_comment)) {
    return std::unexpected("A signature comment must be a single line.");
  }
  auto pkey = ed25519_key(key);
  if (!pkey) return std::unexpected(pkey.error());
  const auto digest = blake2b512(message);
  if (!digest) return std::unexpected(digest.error());
  const auto signature = ed25519_sign(pkey->get(), *digest);
  if (!signature) return std::unexpected(signature.error());
  // Covers the 64 signature bytes followed by the trusted comment. The untrusted comment is under
  // neither signature.
  const auto global_signature =
      ed25519_sign(pkey->get(), std::string(as_text(*signature)) + std::string(trusted_comment));
  if (!global_signature) return std::unexpected(global_signature.error());

  const std::string signature_line = std::string(kPrehashedAlgorithm) +
                                     std::string(as_text(key.key_id)) +
                                     std::string(as_text(*signature));
  return "untrusted comment: " + std::string(untrusted_comment) + "\n" +
         encode_base64(signature_line) + "\ntrusted comment: " + std::string(trusted_comment) +
         "\n" + encode_base64(as_text(*global_signature)) + "\n";
}

std::expected<std::string, std::string> minisign_public_key_file(const MinisignSecretKey& key) {
  if (auto pkey = ed25519_key(key); !pkey) return std::unexpected(pkey.error());
  // minisign names a key by its id read as a little-endian number.
  std::string key_id_hex;
  // Walking the bytes backwards puts the most significant first: an id ending in the bytes 0A 1B
  // starts with "1B0A".
  for (auto byte = key.key_id.rbegin(); byte != key.key_id.rend(); ++byte) {
    // Room for two hex digits and the terminator.
    std::array<char, 3> hex{};
    std::snprintf(hex.data(), hex.size(), "%02X", *byte);
    key_id_hex += hex.data();
  }
  const std::string key_line = std::string(kKeyAlgorithm) + std::string(as_text(key.key_id)) +
                               std::string(as_text(key.secret).substr(kSeedBytes));
  return "untrusted comment: minisign public key " + key_id_hex + "\n" + encode_base64(key_line) +
         "\n";
}

}  // namespace morvex
