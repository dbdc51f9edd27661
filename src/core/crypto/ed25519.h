// Ed25519 signatures (RFC 8032), through libsodium.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace morvex::core {

using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Seed = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

bool ed25519_verify(const Ed25519PublicKey& key, const Ed25519Signature& signature,
                    std::string_view message);

// The public half that belongs to a secret seed.
std::expected<Ed25519PublicKey, std::string> ed25519_public_key(const Ed25519Seed& seed);

std::expected<Ed25519Signature, std::string> ed25519_sign(const Ed25519Seed& seed,
                                                          std::string_view message);

}  // namespace morvex::core
