/*
 * Reads a minisign secret-key file and recovers the signing key from it in two stages.
 * MinisignSecretKeyFile::parse checks the layout and algorithm tags and copies the salt, the
 * scrypt limits and the still sealed block into the object; no password is needed for that. unlock
 * works on a copy of the block, so it can be called again after a wrong password. It turns the
 * limits into a cost with scrypt_params, XORs the derived stream over the copy and compares the
 * checksum before it hands out a key.
 */
#include "core/manifest/minisign_secret_key.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "base/base64.h"
#include "core/crypto/blake2b.h"
#include "core/crypto/scrypt.h"
#include "core/crypto/secret_bytes.h"
#include "core/manifest/minisign_format.h"

namespace morvex::core {
namespace {

using minisign_format::kBlake2bChecksum;
using minisign_format::kNoKdf;
using minisign_format::kScryptKdf;
constexpr std::string_view kSignatureAlgorithm = minisign_format::kKeyAlgorithm;
// minisign reads the comment line up to its colon.
constexpr std::string_view kCommentPrefix = minisign_format::kUntrustedCommentPrefix.substr(
    0, minisign_format::kUntrustedCommentPrefix.size() - 1);
constexpr std::string_view kNotASecretKey = "The file is not a minisign secret key.";
constexpr std::string_view kWrongPassword = "Wrong password for the secret key.";

// Layout of the decoded key line.
constexpr std::size_t kAlgorithmBytes = 2;
constexpr std::size_t kSaltBytes = 32;
// Three tags (6 bytes), the salt (32) and two 8-byte limits come first, so the sealed block starts
// at byte 54.
constexpr std::size_t kSealedOffset = 3 * kAlgorithmBytes + kSaltBytes + 8 + 8;
constexpr std::size_t kKeyIdBytes = 8;
constexpr std::size_t kSecretBytes = 64;
constexpr std::size_t kChecksumBytes = 32;
// 54 + 8 + 64 + 32 = 158 bytes. parse accepts exactly this length, and its fixed offsets rely on
// that.
constexpr std::size_t kKeyLineBytes = kSealedOffset + kKeyIdBytes + kSecretBytes + kChecksumBytes;

// The caller must pass at least 8 bytes. Byte 0 is the lowest: 00 00 00 02 followed by four zero
// bytes gives 0x02000000, or 33554432. The unsigned cast keeps bytes from 0x80 up from being read
// as negative.
std::uint64_t load_le64(std::string_view bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    value |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  }
  return value;
}

// Lets a key line with a CRLF ending or trailing blanks decode; leading blanks are kept.
std::string_view strip_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  return line;
}

template <std::size_t N>
void wipe(std::array<std::uint8_t, N>& bytes) {
  wipe_bytes(bytes);
}

// Wipes a buffer of key material on every way out of a scope.
class WipedOnExit {
 public:
  explicit WipedOnExit(std::string& bytes) : bytes_(bytes) {}
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;
  ~WipedOnExit() { wipe_bytes(bytes_); }

 private:
  // A reference, so the guarded string must be declared before the guard: it is then still alive
  // when the destructor wipes it.
  std::string& bytes_;
};

}  // namespace

MinisignSecretKey::~MinisignSecretKey() {
  wipe(secret);
}

MinisignSecretKeyFile::~MinisignSecretKeyFile() {
  wipe(sealed_);
}

// With opslimit 33554432 and memlimit 1073741824 the limits balance (memlimit / 32 equals
// opslimit), so memory sets n = 2^20, then max_rp = 8388608 / 2^20 = 8 and p = 1. With opslimit 0,
// raised to 32768, and the same memlimit, operations set n = 32768 / 32 = 1024 and p is 1. A
// different result here derives a different stream, and existing key files no longer unlock.
ScryptParams scrypt_params(std::uint64_t opslimit, std::uint64_t memlimit) {
  constexpr std::uint64_t kMinimumOps = 32768;
  constexpr std::uint64_t kMaximumRp = 0x3fffffff;
  opslimit = std::max(opslimit, kMinimumOps);
  ScryptParams params;
  params.r = 8;
  // Gives the exponent of the largest power of two not above max_n, but at least 1: for 1000 it
  // stops at 9, as 512 is the first power above 500.
  const auto smallest_n_log2_above = [](std::uint64_t max_n) {
    std::uint32_t n_log2 = 1;
    while (n_log2 < 63 && (std::uint64_t{1} << n_log2) <= max_n / 2)
      ++n_log2;
    return n_log2;
  };
  if (opslimit < memlimit / 32) {
    params.p = 1;
    params.n = std::uint64_t{1} << smallest_n_log2_above(opslimit / (params.r * 4));
  } else {
    params.n = std::uint64_t{1} << smallest_n_log2_above(memlimit / (params.r * 128));
    // The cap makes the narrowing cast lossless. p cannot become 0: this branch has opslimit of at
    // least memlimit / 32, which leaves max_rp at 8 or more.
    const std::uint64_t max_rp = std::min((opslimit / 4) / params.n, kMaximumRp);
    params.p = static_cast<std::uint32_t>(max_rp) / params.r;
  }
  return params;
}

std::expected<MinisignSecretKeyFile, std::string> MinisignSecretKeyFile::parse(
    std::string_view text) {
  const std::size_t first_end = text.find('\n');
  if (first_end == std::string_view::npos || !text.starts_with(kCommentPrefix)) {
    return std::unexpected(std::string(kNotASecretKey));
  }
  std::string_view rest = text.substr(first_end + 1);
  // Without a second line break, find returns npos and the rest of the text is the key line.
  // Anything after the second line is ignored.
  const std::string_view key_line = strip_line_end(rest.substr(0, rest.find('\n')));
  auto decoded = base::decode_base64(key_line);
  if (!decoded) return std::unexpected(std::string(kNotASecretKey));
  // The decoded line holds the secret key itself when no password seals it.
  const WipedOnExit wiped(*decoded);
  if (decoded->size() != kKeyLineBytes) return std::unexpected(std::string(kNotASecretKey));
  const std::string_view bytes = *decoded;
  const std::string_view signature_algorithm = bytes.substr(0, kAlgorithmBytes);
  const std::string_view kdf = bytes.substr(kAlgorithmBytes, kAlgorithmBytes);
  const std::string_view checksum_algorithm = bytes.substr(2 * kAlgorithmBytes, kAlgorithmBytes);
  if (signature_algorithm != kSignatureAlgorithm) {
    return std::unexpected("The secret key is for a signature algorithm other than Ed25519.");
  }
  if (kdf != kScryptKdf && kdf != kNoKdf) {
    return std::unexpected("The secret key is protected by an unknown key derivation.");
  }
  if (checksum_algorithm != kBlake2bChecksum) {
    return std::unexpected("The secret key has an unknown checksum algorithm.");
  }

  MinisignSecretKeyFile file;
  // Decides in unlock whether the password is used and whether an all-zero checksum is accepted.
  file.encrypted_ = kdf == kScryptKdf;
  std::size_t offset = 3 * kAlgorithmBytes;
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), kSaltBytes, file.salt_.begin());
  offset += kSaltBytes;
  file.opslimit_ = load_le64(bytes.substr(offset, 8));
  file.memlimit_ = load_le64(bytes.substr(offset + 8, 8));
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(kSealedOffset), file.sealed_.size(),
              file.sealed_.begin());
  return file;
}

std::expected<MinisignSecretKey, std::string> MinisignSecretKeyFile::unlock(
    std::string_view password) const {
  std::array<std::uint8_t, std::tuple_size_v<decltype(sealed_)>> opened = sealed_;
  if (encrypted_) {
    const ScryptParams params = scrypt_params(opslimit_, memlimit_);
    std::array<std::uint8_t, std::tuple_size_v<decltype(sealed_)>> stream{};
    if (!scrypt(password, salt_, params.n, params.r, params.p, stream)) {
      wipe(opened);
      return std::unexpected(
          std::string("Cannot derive the key from the password: out of memory "
                      "or unusable scrypt parameters"));
    }
    // The stream covers the key id and the checksum as well as the secret. A wrong password is not
    // noticed here; it just leaves other bytes, which the checksum comparison below rejects.
    for (std::size_t i = 0; i < opened.size(); ++i)
      opened[i] ^= stream[i];
    wipe(stream);
  }

  MinisignSecretKey key;
  std::copy_n(opened.begin(), kKeyIdBytes, key.key_id.begin());
  std::copy_n(opened.begin() + kKeyIdBytes, kSecretBytes, key.secret.begin());
  const auto* checksum = opened.data() + kKeyIdBytes + kSecretBytes;

  // The checksum is taken over the algorithm tag, key id and secret, 2 + 8 + 64 = 74 bytes,
  // although the tag is stored outside the sealed block.
  std::vector<std::uint8_t> covered;
  // One allocation, so no copy of the key is left behind in a freed buffer.
  covered.reserve(kSignatureAlgorithm.size() + kKeyIdBytes + kSecretBytes);
  covered.insert(covered.end(), kSignatureAlgorithm.begin(), kSignatureAlgorithm.end());
  covered.insert(covered.end(), opened.begin(), opened.begin() + kKeyIdBytes + kSecretBytes);
  const std::vector<std::uint8_t> expected = blake2b(covered, kChecksumBytes);
  wipe_bytes(covered);
  // minisign leaves the checksum of an unencrypted key zero; the signing code still checks that the
  // seed and the public half belong together.
  const bool unchecked = !encrypted_ && std::all_of(checksum, checksum + kChecksumBytes,
                                                    [](std::uint8_t byte) { return byte == 0; });
  const bool intact =
      unchecked || equal_in_constant_time(expected, std::span(checksum, kChecksumBytes));
  // Has to come after the comparison, because checksum points into opened.
  wipe(opened);
  if (!intact) {
    return std::unexpected(encrypted_ ? std::string(kWrongPassword)
                                      : "The secret key is damaged: its checksum does not match.");
  }
  return key;
}

}  // namespace morvex::core
