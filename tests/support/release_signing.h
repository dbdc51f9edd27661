// Signed release manifests for tests, made with the development key in keys/dev through the real
// minisign CLI, so that the verifier is checked against an independent signer.
#pragma once

#include <string>
#include <string_view>

#include "core/manifest/package.h"

namespace morvex::test {

enum class SignatureAlgorithm {
  prehashed,  // "ED": the default of current minisign
  legacy,     // "Ed"
};

// The development public key: base64 of its minisign public-key file, as the build embeds it.
std::string dev_public_key_base64();

// The text of a minisign signature file over message, made with the development secret key.
std::string minisign_signature(std::string_view message,
                               SignatureAlgorithm algorithm = SignatureAlgorithm::prehashed,
                               std::string_view trusted_comment = "morvex test release");

std::string base64_encode(std::string_view bytes);

// {"signed":"<base64 of signed_bytes>","signature":"<base64 of signature_text>"}
std::string manifest_envelope(std::string_view signed_bytes, std::string_view signature_text);

// A complete manifest body for package, signed with the development key.
std::string signed_manifest(const core::Package& package);

}  // namespace morvex::test
