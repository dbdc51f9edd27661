// minisign secret-key files: reading them, and unlocking a password-protected key the way minisign
// seals it (scrypt-derived stream XORed over the key, BLAKE2b-256 checksum to detect a wrong
// password).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/manifest/minisign.h"

namespace morvex::core {

// An unlocked signing key. The memory is wiped when it goes away.
struct MinisignSecretKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> secret{};  // the Ed25519 seed followed by the public key

  MinisignSecretKey() = default;
  MinisignSecretKey(const MinisignSecretKey&) = default;
  MinisignSecretKey& operator=(const MinisignSecretKey&) = default;
  ~MinisignSecretKey();
};

struct ScryptParams {
  std::uint64_t n = 0;
  std::uint32_t r = 0;
  std::uint32_t p = 0;

  bool operator==(const ScryptParams&) const = default;
};

// The scrypt cost that the salsa208-sha256 password hashing picks for an operations limit and a
// memory limit, the two numbers a minisign key file stores.
ScryptParams scrypt_params(std::uint64_t opslimit, std::uint64_t memlimit);

class MinisignSecretKeyFile {
 public:
  // The text of a secret-key file: an "untrusted comment: " line, then the base64 key line.
  static std::expected<MinisignSecretKeyFile, std::string> parse(std::string_view text);

  MinisignSecretKeyFile(const MinisignSecretKeyFile&) = default;
  MinisignSecretKeyFile& operator=(const MinisignSecretKeyFile&) = default;
  ~MinisignSecretKeyFile();

  bool encrypted() const { return encrypted_; }

  // The key, checked against its checksum. The password is used only for an encrypted key; a wrong
  // one fails with "Wrong password for the secret key."
  std::expected<MinisignSecretKey, std::string> unlock(std::string_view password) const;

 private:
  MinisignSecretKeyFile() = default;

  bool encrypted_ = false;
  std::array<std::uint8_t, 32> salt_{};
  std::uint64_t opslimit_ = 0;
  std::uint64_t memlimit_ = 0;
  // Key id, secret key and checksum; XORed with the scrypt stream when encrypted.
  std::array<std::uint8_t, 8 + 64 + 32> sealed_{};
};

}  // namespace morvex::core
