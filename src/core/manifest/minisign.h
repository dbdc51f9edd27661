// minisign public-key and signature files, and signature verification.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/crypto/ed25519.h"

namespace morvex::core {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  Ed25519PublicKey key{};
};

struct MinisignSignature {
  // "ED": the signature covers the BLAKE2b-512 digest of the message; legacy "Ed": the message.
  bool prehashed = false;
  MinisignKeyId key_id{};
  Ed25519Signature signature{};
  std::string trusted_comment;  // without its "trusted comment: " prefix
  Ed25519Signature global_signature{};
};

// The text of a public-key file: a comment line (not examined), then the base64 of "Ed", the key id
// and the key. Fails with "Invalid encoding in minisign data" or, for another algorithm, "This
// signature algorithm is not supported by this implementation".
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);

// The text of a signature file: a comment line (not examined), the signature line, the line
// "trusted comment: <comment>" and the global-signature line. Fails like parse_minisign_public_key.
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);

// True when the key ids match, the signature verifies over `message` (legacy or prehashed) and the
// global signature verifies over the signature followed by the trusted comment.
bool verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                     std::string_view message);

}  // namespace morvex::core
