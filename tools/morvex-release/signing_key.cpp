/*
 * Loads the maker's minisign secret key and unlocks it for signing. The file is read with a size
 * limit, parsed, and then handled in one of two ways depending on whether it is encrypted. An
 * encrypted key needs a private file and a password, taken from the environment or the terminal.
 * An unencrypted one is unlocked at once and, unless it is the development key, must also pass the
 * file privacy check. Errors come back as text for the command to print.
 */
#include "tools/morvex-release/signing_key.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "base/base64.h"
#include "core/crypto/secret_bytes.h"
#include "core/manifest/minisign.h"
#include "morvex/build_constants.h"
#include "tools/morvex-release/key_file_access.h"

#include "tools/morvex-release/file_read.h"
#include "tools/morvex-release/password_prompt.h"

namespace morvex::release_tool {
namespace {

// A key file is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxKeyFileBytes = 64 * 1024;

// Holds a password and wipes it when done.
class Password {
 public:
  explicit Password(std::string text) : text_(std::move(text)) {}
  // Copying is deleted so that no second buffer exists which this destructor would not wipe.
  Password(const Password&) = delete;
  Password& operator=(const Password&) = delete;
  ~Password() { core::wipe_bytes(text_); }

  std::string_view get() const { return text_; }

 private:
  std::string text_;
};

std::expected<std::string, std::string> read_key_file(const std::filesystem::path& path) {
  // Reads one byte past the limit to tell a full file from an oversized one: 65536 bytes are
  // accepted, 65537 are refused.
  auto text = read_file_start(path.string(), kMaxKeyFileBytes + 1);
  if (!text) return std::unexpected("Cannot read the secret key: " + text.error());
  if (text->size() > kMaxKeyFileBytes) {
    return std::unexpected(path.string() + ": The file is not a minisign secret key.");
  }
  return text;
}

std::expected<std::string, std::string> password_for(const std::filesystem::path& path) {
  // A variable that is set wins even when it is empty, so a scheduled run never stops at a prompt.
  if (const char* value = std::getenv(kPasswordVariable); value != nullptr) return value;
  auto typed = read_password_from_terminal("Password for " + path.string() + ": ");
  if (!typed) {
    return std::unexpected("Cannot get the password of the secret key " + path.string() + ": " +
                           typed.error() + ". Set " + kPasswordVariable + " or run in a terminal.");
  }
  return typed;
}

bool is_development_key(const core::MinisignSecretKey& key) {
  auto file = base::decode_base64(build::kDevelopmentPublicKey);
  // If the built-in constant cannot be decoded, the key counts as an ordinary one and goes through
  // the privacy check.
  if (!file) return false;
  const auto development = core::parse_minisign_public_key(*file);
  // An Ed25519 secret key in this form is 64 bytes, the 32-byte seed followed by the 32-byte
  // public key, so the public half starts at offset 32. The key id alone is just a label, hence
  // the comparison of both.
  return development && development->key_id == key.key_id &&
         std::equal(development->key.begin(), development->key.end(), key.secret.begin() + 32);
}

}  // namespace

std::expected<core::MinisignSecretKey, std::string> load_signing_key(
    const std::filesystem::path& path) {
  auto text = read_key_file(path);
  if (!text) return std::unexpected(text.error());
  const auto file = core::MinisignSecretKeyFile::parse(*text);
  // Wiped before the parse result is looked at, so that a file that fails to parse is cleared from
  // memory as well.
  core::wipe_bytes(*text);
  if (!file) return std::unexpected(path.string() + ": " + file.error());

  // Without encryption there is no password to ask for, and the key has to be unlocked before it
  // can be compared with the development key.
  if (!file->encrypted()) {
    auto key = file->unlock({});
    if (!key) return std::unexpected(path.string() + ": " + key.error());
    // The development key is public anyway, and a fresh clone checks it out readable by all.
    if (is_development_key(*key)) {
      std::cerr
          << "morvex-release publish: warning: signing with the development key " << path.string()
          << ", which is committed to the repository: never publish a real release with it.\n";
      return key;
    }
    if (auto closed = check_key_file_is_private(path); !closed) {
      return std::unexpected(closed.error());
    }
    std::cerr << "morvex-release publish: warning: the secret key " << path.string()
              << " has no password: anyone who copies the file can sign releases.\n";
    return key;
  }

  // Comes before the password, so nobody types one for a file that is then refused.
  if (auto closed = check_key_file_is_private(path); !closed) {
    return std::unexpected(closed.error());
  }
  auto typed = password_for(path);
  if (!typed) return std::unexpected(typed.error());
  // From here the password is wiped on either way out, a failed unlock included.
  const Password password(std::move(*typed));
  auto key = file->unlock(password.get());
  if (!key) return std::unexpected(path.string() + ": " + key.error());
  return key;
}

}  // namespace morvex::release_tool
