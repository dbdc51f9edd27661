// Making minisign signatures with an unlocked secret key (Ed25519 through OpenSSL).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/manifest/minisign_secret_key.h"

namespace morvex::core {

// The text of a minisign signature file over `message`, made with the prehashed algorithm "ED"
// (Ed25519 over the BLAKE2b-512 digest of the message), with a global signature over the signature
// and `trusted_comment`. Neither comment may contain a line break.
std::expected<std::string, std::string> sign_minisign_prehashed(
    const MinisignSecretKey& key, std::string_view message, std::string_view trusted_comment,
    std::string_view untrusted_comment = "signature from morvex-release secret key");

// The text of the minisign public-key file for the key, with its public half derived from the
// private seed. Fails when the key's stored public half differs.
std::expected<std::string, std::string> minisign_public_key_file(const MinisignSecretKey& key);

}  // namespace morvex::core
