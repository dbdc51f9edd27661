/*
 * Builds the text of two minisign files from an unlocked secret key: a prehashed signature file
 * and the matching public-key file. Both paths copy the seed into a holder that wipes it, then
 * compare the stored public half with one derived from the seed, and give an error text if that
 * fails. Signing runs twice, since the second signature covers the first, and the binary parts are
 * joined before they are encoded.
 */
#include "core/manifest/minisign_sign.h"

#include <algorithm>
#include <array>

#include "base/base64.h"
#include "base/hex.h"
#include "core/crypto/blake2b.h"
#include "core/crypto/ed25519.h"
#include "core/crypto/secret_bytes.h"
#include "core/manifest/minisign_format.h"

namespace morvex::core {
namespace {

using minisign_format::kKeyAlgorithm;
using minisign_format::kPrehashedAlgorithm;
using minisign_format::kTrustedCommentPrefix;
using minisign_format::kUntrustedCommentPrefix;

constexpr std::size_t kSeedBytes = 32;

// A view without a copy: the container must outlive it, and a temporary lasts only to the end of
// the full expression.
std::string_view as_text(const auto& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The signing seed, copied out of the key and wiped when it goes out of scope.
class WipedSeed {
 public:
  explicit WipedSeed(const MinisignSecretKey& key) {
    std::copy_n(key.secret.begin(), kSeedBytes, seed_.begin());
  }
  WipedSeed(const WipedSeed&) = delete;
  WipedSeed& operator=(const WipedSeed&) = delete;
  ~WipedSeed() { wipe_bytes(seed_); }

  const Ed25519Seed& get() const { return seed_; }

 private:
  Ed25519Seed seed_{};
};

// Checks that the stored public half belongs to the seed.
std::expected<void, std::string> check_public_half(const MinisignSecretKey& key,
                                                   const WipedSeed& seed) {
  const auto public_key = ed25519_public_key(seed.get());
  if (!public_key) return std::unexpected(public_key.error());
  // The secret is seed then public key, so the comparison starts at byte 32. A mismatch must stop
  // here: signatures made with the seed would not verify under the stored half.
  if (!std::equal(public_key->begin(), public_key->end(), key.secret.begin() + kSeedBytes)) {
    return std::unexpected("The secret key is damaged: its public half does not match.");
  }
  return {};
}

bool single_line(std::string_view text) {
  return text.find_first_of("\r\n") == text.npos;
}

}  // namespace

std::expected<std::string, std::string> sign_minisign_prehashed(
    const MinisignSecretKey& key, std::string_view message, std::string_view trusted_comment,
    std::string_view untrusted_comment) {
  // The file's parts are told apart by line, so a line break inside a comment would shift them. An
  // empty comment passes.
  if (!single_line(trusted_comment) || !single_line(untrusted_comment)) {
    return std::unexpected("A signature comment must be a single line.");
  }
  const WipedSeed seed(key);
  if (auto checked = check_public_half(key, seed); !checked) {
    return std::unexpected(checked.error());
  }
  const auto signature = ed25519_sign(seed.get(), as_text(blake2b512(message)));
  if (!signature) return std::unexpected(signature.error());
  // Covers the raw signature bytes, then the comment without its prefix, the order verify_minisign
  // checks.
  const auto global_signature =
      ed25519_sign(seed.get(), std::string(as_text(*signature)) + std::string(trusted_comment));
  if (!global_signature) return std::unexpected(global_signature.error());

  // 2 + 8 + 64 = 74 bytes before encoding.
  const std::string signature_line = std::string(kPrehashedAlgorithm) +
                                     std::string(as_text(key.key_id)) +
                                     std::string(as_text(*signature));
  return std::string(kUntrustedCommentPrefix) + std::string(untrusted_comment) + "\n" +
         base::encode_base64(signature_line) + "\n" + std::string(kTrustedCommentPrefix) +
         std::string(trusted_comment) + "\n" + base::encode_base64(as_text(*global_signature)) +
         "\n";
}

std::expected<std::string, std::string> minisign_public_key_file(const MinisignSecretKey& key) {
  if (auto checked = check_public_half(key, WipedSeed(key)); !checked) {
    return std::unexpected(checked.error());
  }
  // minisign names a key by its id read as a little-endian number.
  MinisignKeyId id_number = key.key_id;
  std::ranges::reverse(id_number);
  const std::string key_id_hex = base::to_hex(id_number, base::HexDigits::upper);
  const std::string key_line = std::string(kKeyAlgorithm) + std::string(as_text(key.key_id)) +
                               std::string(as_text(key.secret).substr(kSeedBytes));
  return std::string(kUntrustedCommentPrefix) + "minisign public key " + key_id_hex + "\n" +
         base::encode_base64(key_line) + "\n";
}

}  // namespace morvex::core
